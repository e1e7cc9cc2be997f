#include "app/engine.h"
#include "uci/bench.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/bitboard.h"
#include "eval/endgame.h"
#include "eval/evaluate.h"
#include "search/search.h"
#include "threads/pool.h"
#include "tt/tt.h"
#include "uci/options.h"
#include "io/format.h"

namespace tarq {
namespace {

struct ParseCase {
  const char* line;  // what follows "bench"
  uint32_t hash, threads, depth;
};

TEST(BenchParameters, PositionalKeywordsAndLimits) {
  const ParseCase cases[] = {
      {"", 16, 1, 13},
      {"   ", 16, 1, 13},
      {" 64 2 8", 64, 2, 8},
      {" depth 8", 16, 1, 8},
      {" threads 2 10", 16, 2, 10},  // the positional slot after threads is depth
      {" hash 32 3", 32, 3, 13},
      {" 0", 16, 1, 13},  // a leading 0 is neither a value nor a keyword
      {" depth 99", 16, 1, 40},
      {" hash 0", 1, 1, 13},
      {" hash 200000", 131071, 1, 13},
      {" threads -1", 16, 1, 13},  // negative: the minimum
      {" hash 4294967297", 131071, 1, 13},
      {" 64 x 3", 64, 1, 13},  // an unknown word ends the list
      {" 8 4 6 5", 8, 4, 6},   // no positional slot after depth
      {" depth 6 hash 4 2", 4, 2, 6},
      {" Depth 6", 16, 1, 13},  // keywords are case-sensitive
  };
  for (const ParseCase& c : cases) {
    const std::string line = std::string(c.line) + "\n";
    const BenchParameters b = parseBenchParameters(line.c_str());
    EXPECT_EQ(b.hash, c.hash) << '"' << c.line << '"';
    EXPECT_EQ(b.threads, c.threads) << '"' << c.line << '"';
    EXPECT_EQ(b.depth, c.depth) << '"' << c.line << '"';
  }
}

std::string benchLine(uint64_t k, uint64_t nodes, uint64_t ms) {
  char buffer[256];
  return std::string(buffer, appendBenchLine(k, nodes, ms, buffer));
}

TEST(BenchOutput, PositionLineColumns) {
  EXPECT_EQ(benchLine(3, 20000, 7), "3:      nodes: 20000            2857 knps       7 ms\r\n");
  // No time measured: the speed is nodes per one millisecond.
  EXPECT_EQ(benchLine(42, 1234, 0), "42:     nodes: 1234             1234 knps       0 ms\r\n");
  // Long fields push on past the columns rather than being cut.
  EXPECT_EQ(benchLine(1, 123456789012345678ull, 1), "1:      nodes: 123456789012345678 123456789012345678 knps 1 ms\r\n");
}

TEST(BenchOutput, SummaryDoesNotOverflow) {
  char buffer[512];
  std::string s(buffer, appendBenchSummary(1000, 5000000, buffer));
  EXPECT_EQ(s,
            "===========================\r\nTotal time (ms) : 1000\r\nNodes searched  : 5000000\r\n"
            "Nodes/second    : 5000000\r\n");
  // nodes x 1000 exceeds 64 bits here.
  s = std::string(buffer, appendBenchSummary(2000, 40000000000000000ull, buffer));
  EXPECT_NE(s.find("Nodes/second    : 20000000000000000\r\n"), std::string::npos) << s;
  s = std::string(buffer, appendBenchSummary(0, 7, buffer));
  EXPECT_NE(s.find("Nodes/second    : 7000\r\n"), std::string::npos) << s;
}

TEST(BenchPositions, AllSetUpWithEveryMoveLegal) {
  initBitboards();
  initGeometry();
  initZobrist();
  Board b;
  for (int k = 0; k < BENCH_POSITION_COUNT; k++) {
    EXPECT_TRUE(setBenchPosition(b, k)) << "position " << k + 1;
    EXPECT_EQ(b.chess960, k == BENCH_POSITION_COUNT - 1) << "position " << k + 1;
  }
  // The moves were played: the white queen went c1-g5-e7.
  EXPECT_EQ(b.pieceOn(makeSquare(4, 6)), makePiece(WHITE, QUEEN));
  EXPECT_EQ(b.sideToMove, WHITE);
}

// Node counts of the position lines, checking each line's layout.
std::vector<uint64_t> nodeCounts(const std::string& out) {
  std::vector<uint64_t> counts;
  size_t start = 0, end;
  while ((end = out.find("\r\n", start)) != std::string::npos) {
    const std::string l = out.substr(start, end - start);
    start = end + 2;
    unsigned long long k, nodes, speed, ms;
    int used = 0;
    if (std::sscanf(l.c_str(), "%llu: nodes: %llu %llu knps %llu ms%n", &k, &nodes, &speed, &ms, &used) != 4)
      continue;
    EXPECT_EQ(size_t(used), l.size()) << l;
    EXPECT_EQ(k, counts.size() + 1);
    EXPECT_EQ(l.find("nodes: "), 8u) << l;
    counts.push_back(nodes);
  }
  return counts;
}

// The whole command on the real search: layout of every line, one-thread
// determinism across runs, and what it leaves behind.
TEST(BenchRun, DeterministicWithOneThread) {
  initTables();
  freeTransTable();
  initTransTable();
  initThreadPool(nullptr);

  auto run = [](const char* line) {
    Board game;
    EXPECT_TRUE(setPosition(game, "8/8/8/8/8/8/8/K6k b - - 0 1", false));
    ::testing::internal::CaptureStdout();
    benchCommand(line, game);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(game.sideToMove, BLACK) << "the game position is put back";
    EXPECT_EQ(game.count(WHITE, KING) + game.count(BLACK, KING), 2);
    EXPECT_EQ(popcount(game.pieces[WHITE] | game.pieces[BLACK]), 2);
    return out;
  };
  const std::string first = run(" 4 1 4\n");
  const std::string second = run(" 4 1 4\n");
  // The table size and the options are put back after each run.
  EXPECT_EQ(Options.hash, 16u);
  EXPECT_EQ(TT.clusterCount, uint64_t(16) * CLUSTERS_PER_MB);
  EXPECT_FALSE(Options.chess960);
  destroyThreadPool();
  Options = EngineOptions();

  for (const std::string* out : {&first, &second}) {
    EXPECT_EQ(out->rfind("*** bench hash 4 threads 1 depth 4 ***\r\n"
                         "info string hash set to 4 MB no large pages\r\n1:      nodes: ",
                         0),
              0u)
        << *out;
    const std::string restore = "info string hash set to 16 MB no large pages\r\n";
    EXPECT_EQ(out->substr(out->size() - restore.size()), restore) << *out;
  }
  const std::vector<uint64_t> a = nodeCounts(first), b = nodeCounts(second);
  EXPECT_EQ(a.size(), 42u);
  EXPECT_EQ(a, b) << "tables are cleared before each run";
  uint64_t sum = 0;
  for (uint64_t n : a) sum += n;
  EXPECT_NE(first.find("\r\nNodes searched  : " + std::to_string(sum) + "\r\n"), std::string::npos) << first;
  EXPECT_EQ(first.find("bestmove"), std::string::npos);
}

}  // namespace
}  // namespace tarq
