// "datagen": self-play games on many threads at once, their positions
// appended to one record file (datagen/record.h) for training an evaluation.
//
//   datagen out <path> [positions N] [threads T] [nodes N] [seed S]
//           [randomplies K] [book <epd>] [hash MB] [openingbound V]
//           [format games|records]
//
// Each thread plays its own games with its own search session (own table of
// `hash` MB, contempt 0, no tablebases in the search): an opening of K
// uniformly random legal plies from the start position (or from a random
// line of the EPD book), then `nodes` nodes per move. Thread t writes
// positions / T records (the first positions % T threads one more), cutting
// its last game short, and draws its openings from its own generator seeded
// from (seed, t). Games are appended whole, each under one lock, so:
// - the records of one thread appear in the file in the order it played
//   them, and for a given seed and thread count the file holds the same
//   records every run (interleaved between threads as timing falls);
// - an interrupted run leaves every finished game in the file;
// - appending to an existing file keeps what is there: give each run its
//   own seed, or the same games are played again.
// With format games the file is a game file (datagen/gamerecord.h: each game
// once, its moves and scores, about 5 bytes a position) instead of 32-byte
// records; a thread's last game is then cut after its last needed position.
// An existing game file is always appended to as one.
// With SyzygyPath set, a game ends on the first position the tables cover,
// with their result. With openingbound V, an opening whose first search
// scores beyond +-V (Value units) is drawn again, so that games start from
// positions that are still a contest. A thread gives up after 1000 openings
// in a row that give no record (a book of decided positions), and the run
// then ends with an error. The file is refused when another run is writing
// it or when what it holds does not read as records (see RecordWriter).
// Paths cannot contain blanks.
//
// REQUIRES: command-loop thread, no search running. Returns when done.
#pragma once

#include <cstdint>
#include <string>

namespace tarq {

struct DatagenParameters {
  std::string out;
  std::string book;
  uint64_t positions = 1000000;
  uint64_t nodes = 5000;
  uint64_t seed = 1;
  uint32_t threads = 0;    // 0: all processors but one
  int32_t randomPlies = -1;  // -1: 8 from the start position, 0 from a book
  uint32_t hash = 8;
  int32_t openingBound = 0;  // 0: every opening is played
  std::string format;        // "games", "records", or empty: as the existing file is, else records
};

// Reads the words after "datagen" (cursor after it; the line ends below
// 0x20). False, with the error message (no "error: " prefix), on an unknown
// word, a missing value, a value that is no whole number from 0 to 2^64 - 1,
// a count (positions, threads, nodes, hash) of 0 or a missing "out". Counts
// above their limits are lowered to them.
bool parseDatagenParameters(const char* cursor, DatagenParameters& p, std::string& error);

// Runs the whole command and prints its lines: the settings, a progress line
// every few seconds, the summary; "error: ..." and a clean stop when the
// file cannot be opened or written. stopRequested (if given) is asked a few
// times a second on the calling thread; once it says true, each thread ends
// after its game in play, which is written whole, and the summary ends in
// "stopped" instead of "done".
using StopRequest = bool (*)();
void datagenCommand(const char* cursor, StopRequest stopRequested = nullptr);
void runDatagen(const DatagenParameters& p, StopRequest stopRequested = nullptr);

}  // namespace tarq
