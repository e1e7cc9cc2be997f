#include "datagen/gamefile.h"

#include <cstring>

#include "datagen/gamerecord.h"

namespace tarq {

namespace {

// Walks the games of an existing file by their headers. Sets `whole` to the
// bytes up to the end of the last whole game and `games` to their count;
// empty when the file is missing or empty or reads as games, else why not.
std::string gameFileProblem(const char* path, uint64_t& whole, uint64_t& games) {
  whole = games = 0;
  const FileHandle h = openForRead(path);
  if (h == INVALID_FILE) return "";
  const uint64_t size = fileSize(h);
  std::string problem;
  uint8_t head[GAME_HEADER_SIZE];
  if (size > 0 && (size < GAME_MAGIC_SIZE || !readFileAt(h, 0, head, GAME_MAGIC_SIZE) ||
                   std::memcmp(head, GAME_FILE_MAGIC, GAME_MAGIC_SIZE) != 0))
    problem = "does not start as a game file";
  uint64_t at = size > 0 ? GAME_MAGIC_SIZE : 0;
  whole = at;
  while (problem.empty() && at < size) {
    if (size - at < GAME_HEADER_SIZE) break;  // a cut-off header
    if (!readFileAt(h, at, head, GAME_HEADER_SIZE)) {
      problem = "cannot be read back";
      break;
    }
    if (std::memcmp(head, GAME_FILE_MAGIC, GAME_MAGIC_SIZE) == 0) {  // files put together
      at += GAME_MAGIC_SIZE;
      whole = at;
      continue;
    }
    GameHeader game;
    if (const char* why = unpackGameHeader(head, game)) {
      problem = "does not read as games (byte " + std::to_string(at) + ": " + why + ")";
      break;
    }
    const uint64_t end = at + GAME_HEADER_SIZE + uint64_t(game.plies) * GAME_PLY_SIZE;
    if (end > size) break;  // cut-off plies
    at = whole = end;
    games++;
  }
  closeFile(h);
  return problem;
}

}  // namespace

bool isGameFile(const char* path) {
  const FileHandle h = openForRead(path);
  if (h == INVALID_FILE) return false;
  char head[GAME_MAGIC_SIZE];
  const bool game = fileSize(h) >= GAME_MAGIC_SIZE && readFileAt(h, 0, head, GAME_MAGIC_SIZE) &&
                    std::memcmp(head, GAME_FILE_MAGIC, GAME_MAGIC_SIZE) == 0;
  closeFile(h);
  return game;
}

GameWriter::~GameWriter() { close(); }

bool GameWriter::open(const char* p, const RecordNote& note) {
  close();
  std::lock_guard<std::mutex> guard(mutex);
  path = p;
  failure.clear();
  uint64_t whole = 0;
  // Judged before the file is opened for appending, which on some systems
  // keeps readers out.
  if (const std::string problem = gameFileProblem(p, whole, existing); !problem.empty()) {
    failure = path + " " + problem + ": not a game file, left as it is";
    return false;
  }
  file = openLockedForAppend(path, failure);
  if (file == INVALID_FILE) return false;
  auto refuse = [&](const std::string& why) {
    failure = why;
    closeFile(file);
    file = INVALID_FILE;
    return false;
  };
  const uint64_t size = fileSize(file);
  if (size == 0) {
    if (!writeFile(file, GAME_FILE_MAGIC, GAME_MAGIC_SIZE))
      return refuse("cannot write to " + path + ": " + lastWriteError());
  } else if (size > whole) {
    if (!resizeFile(file, whole)) return refuse(path + " ends in a cut-off game and cannot be repaired");
    note("datagen: " + path + " ended in a cut-off game (" + std::to_string(size - whole) +
         " bytes), cut off before appending");
  }
  return true;
}

bool GameWriter::append(const uint8_t* bytes, size_t count) {
  std::lock_guard<std::mutex> guard(mutex);
  if (file == INVALID_FILE || !failure.empty()) return false;
  if (count == 0) return true;
  return appendWhole(file, bytes, count, path, failure);
}

void GameWriter::close() {
  std::lock_guard<std::mutex> guard(mutex);
  closeFile(file);
  file = INVALID_FILE;
}

bool GameWriter::failed() {
  std::lock_guard<std::mutex> guard(mutex);
  return !failure.empty();
}

std::string GameWriter::error() {
  std::lock_guard<std::mutex> guard(mutex);
  return failure;
}

}  // namespace tarq
