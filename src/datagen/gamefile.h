// Game files (datagen/gamerecord.h) written by self-play: an appending
// writer shared by the threads, with the record writer's guarantees.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "datagen/recordfile.h"
#include "platform/platform.h"

namespace tarq {

// True when the file exists and starts with the game file's marker.
bool isGameFile(const char* path);

// Appends whole games to one file. A game lands whole or not at all: a
// write that fails part-way is cut back out of the file, so the file always
// ends on a whole game. After the first failure every append fails.
//
// Thread safety: as RecordWriter.
class GameWriter {
 public:
  GameWriter() = default;
  ~GameWriter();
  GameWriter(const GameWriter&) = delete;
  GameWriter& operator=(const GameWriter&) = delete;

  // Opens (creating if needed) for appending; a new or empty file gets the
  // marker first. An existing file must start with the marker and every
  // game header in it must be valid (the headers are walked, the moves are
  // not played); a cut-off last game (a run killed mid-write) is cut off and
  // the note says so. False with the reason in error() when the file cannot
  // be opened, another writer holds it, it is no game file (it is then left
  // as it is) or it cannot be repaired.
  bool open(const char* path, const RecordNote& note);
  // `bytes` is one or more whole games (header and plies).
  bool append(const uint8_t* bytes, size_t count);
  void close();

  uint64_t existingGames() const { return existing; }  // whole games found at open
  bool failed();
  std::string error();

 private:
  std::mutex mutex;
  std::string path;
  FileHandle file = INVALID_FILE;
  uint64_t existing = 0;
  std::string failure;
};

}  // namespace tarq
