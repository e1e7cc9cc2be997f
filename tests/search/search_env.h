// Start-up for tests that run real searches through the pool: every table
// the engine builds at start-up, a 16 MB transposition table and worker 0.
// Output goes to standard output, where the tests capture it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/engine.h"
#include "board/bitboard.h"
#include "board/board.h"
#include "eval/endgame.h"
#include "eval/evaluate.h"
#include "platform/platform.h"
#include "search/search.h"
#include "tablebase/tablebase.h"
#include "threads/pool.h"
#include "tt/tt.h"
#include "search/limits.h"
#include "uci/options.h"

namespace tarq {

inline bool& engineTablesUp() {
  static bool up = false;
  return up;
}

inline void startEngineTables() {
  if (engineTablesUp()) return;
  engineTablesUp() = true;
  initPlatform();
  initTables();
  initTransTable();
  initTablebases(nullptr);
  initThreadPool(nullptr);
  clearAllWorkers();
}

inline void stopEngineTables() {
  if (!engineTablesUp()) return;
  engineTablesUp() = false;
  destroyThreadPool();
  freeTransTable();
}

// Runs one search to its end and returns what it printed.
inline std::string runSearch(const char* fen, const SearchLimits& limits, bool chess960 = false) {
  Board game;
  EXPECT_TRUE(setPosition(game, fen, chess960)) << fen;
  testing::internal::CaptureStdout();
  startSearch(game, limits);
  waitIdle(mainWorker());
  return testing::internal::GetCapturedStdout();
}

inline SearchLimits depthLimit(int depth) {
  SearchLimits l;
  l.depth = depth;
  l.startTime = millisecondsNow();
  return l;
}

inline std::vector<std::string> outputLines(const std::string& out) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(out.substr(start));
      break;
    }
    lines.push_back(out.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

}  // namespace tarq
