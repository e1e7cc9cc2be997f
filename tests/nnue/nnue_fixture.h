// Shared set-up of the network tests: tables, random networks, positions
// of the shared perft suite, and a board that keeps accumulators.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "board/board.h"
#include "nnue/accumulator.h"
#include "nnue/kernels.h"
#include "nnue/network.h"

namespace tarq::test {

void initTablesOnce();
bool sanitized();

// Deterministic weights spread so that accumulators fall on both sides of
// the clamp; output weights within the loader's limit and range proof (for
// 512 hidden and more, smaller than the limit). With king buckets,
// a valid map that gives each bucket a band of the board.
Network randomNetwork(int hidden, int buckets, uint64_t seed, int kingBuckets = 0);

struct SuitePosition {
  std::string fen;
  bool chess960;
};
// The shared suite's positions; empty when the file is missing.
std::vector<SuitePosition> perftSuite();

// Every level this build and processor can run, scalar first.
std::vector<SimdLevel> supportedLevels();

// A board with its own accumulator stack and room for deep lines.
struct NetBoard {
  Board board;
  explicit NetBoard(const std::string& fen, bool chess960 = false);
  ~NetBoard() { releaseAccumulators(board); }
  NetBoard(const NetBoard&) = delete;
  NetBoard& operator=(const NetBoard&) = delete;
};

// Plays a legal move the way the search does (givesCheck stored first).
void play(Board& b, Move m);

}  // namespace tarq::test
