// The divide printed by "perft": a line per root move, the totals block, and
// the position left as it was.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "board/bitboard.h"
#include "board/board.h"
#include "uci/uci.h"

namespace tarq {
namespace {

constexpr const char* KIWIPETE_FEN = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";

class PerftDivide : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    initBitboards();
    initGeometry();
    initZobrist();
  }
};

TEST_F(PerftDivide, RestoresTheBoard) {
  Board b;
  ASSERT_TRUE(setPosition(b, KIWIPETE_FEN, false));
  uint64_t key = b.st->key;
  testing::internal::CaptureStdout();
  perftDivide(b, 2);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(b.st, b.stateBegin);
  EXPECT_EQ(b.st->key, key);
  EXPECT_NE(out.find("e1g1 : 43\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Nodes searched  : 2039\r\n"), std::string::npos) << out;
}

std::string divide(const char* fen, int depth, bool chess960 = false) {
  Board b;
  EXPECT_TRUE(setPosition(b, fen, chess960)) << fen;
  testing::internal::CaptureStdout();
  perftDivide(b, depth);
  return testing::internal::GetCapturedStdout();
}

TEST_F(PerftDivide, Output) {
  // Depth 1: one line per legal move with count 1, and the total.
  // Only the lines above the rule are moves: the total time below it can
  // read " : 1" too.
  std::string out = divide(START_FEN, 1);
  const size_t rule = out.find("====");
  ASSERT_NE(rule, std::string::npos) << out;
  std::istringstream moveLines(out.substr(0, rule));
  size_t lines = 0;
  for (std::string line; std::getline(moveLines, line); ++lines)
    EXPECT_TRUE(line.size() == 9 && line.substr(4) == " : 1\r") << line;
  EXPECT_EQ(lines, 20u) << out;
  EXPECT_EQ(out.find("a2a3 : 1\r\n"), 0u) << out;
  EXPECT_NE(out.find("===========================\r\nTotal time (ms) : "), std::string::npos) << out;
  EXPECT_NE(out.find("\r\nNodes searched  : 20\r\nNodes/second    : "), std::string::npos) << out;

  // No legal move: only the totals block, with 0 nodes.
  out = divide("7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", 3);
  EXPECT_EQ(out.find("===="), 0u) << out;
  EXPECT_NE(out.find("Nodes searched  : 0\r\nNodes/second    : 0\r\n"), std::string::npos) << out;

  // Chess960 root castling prints king square then rook square.
  out = divide("4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", 1, true);
  EXPECT_NE(out.find("e1h1 : 1\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("e1a1 : 1\r\n"), std::string::npos) << out;
  out = divide("4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", 1);
  EXPECT_NE(out.find("e1g1 : 1\r\n"), std::string::npos) << out;
}

}  // namespace
}  // namespace tarq
