// "bench": searches 42 fixed positions to a fixed depth through the thread
// pool, with the search's own output off, and prints nodes, speed and time
// per position and for the run. With one thread the node counts depend only
// on the search, so their sum is the engine's behaviour signature.
//
// Leaves nothing behind but empty tables: the game position, every option
// (UCI_Chess960, switched on for the last position, included), the table
// size and the thread count are put back as they were; the transposition
// table and the ordering statistics are cleared.
//
// REQUIRES: command-loop thread, no search running.
#pragma once

#include <cstdint>

namespace tarq {

struct Board;

constexpr int BENCH_POSITION_COUNT = 42;

struct BenchPosition {
  const char* fen;
  const char* moves;  // coordinate moves played after the FEN; "" for none
};
extern const BenchPosition BenchPositions[BENCH_POSITION_COUNT];

// Sets up position k (0-based) on game, Chess960 for the last, and plays its
// moves. False if the FEN is refused or a move is not legal.
bool setBenchPosition(Board& game, int k);

struct BenchParameters {
  uint32_t hash = 16;
  uint32_t threads = 1;
  uint32_t depth = 13;
};

// Reads "[hash [threads [depth]]]" with the words "threads", "depth" and
// "hash" usable instead of positions; an unknown word ends the list. The
// cursor stands after "bench"; the line ends below 0x20.
BenchParameters parseBenchParameters(const char* cursor);

// "k:      nodes: N            S knps       T ms" with CR LF at end.
char* appendBenchLine(uint64_t k, uint64_t nodes, uint64_t ms, char* end);
// The closing summary block.
char* appendBenchSummary(uint64_t sumMs, uint64_t sumNodes, char* end);

// The command: `cursor` after "bench", `game` the command loop's position
// (set up).
void benchCommand(const char* cursor, Board& game);

}  // namespace tarq
