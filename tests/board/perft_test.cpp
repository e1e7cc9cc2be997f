// Perft counts of the shared suite (standard and Chess960), and the
// incremental state checked against a fresh recomputation in the same trees.
#include <fstream>
#include <sstream>

#include "board/perft.h"
#include "board_test_util.h"

namespace tarq::test {
namespace {

struct PerftCase {
  std::string fen;
  bool chess960 = false;
  std::vector<std::pair<int, uint64_t>> counts;  // depth, leaves
};

// "FEN ; chess960 0|1 ; D1 N1 ; D2 N2 ; ..."
std::vector<PerftCase> loadSuite(bool& found) {
  std::vector<PerftCase> cases;
  std::ifstream in(std::string(TARQ_SHARED_DIR) + "/testdata/perft.txt");
  found = bool(in);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::stringstream ss(line);
    std::string field;
    while (std::getline(ss, field, ';')) fields.push_back(field);
    if (fields.size() < 3) continue;
    PerftCase c;
    c.fen = fields[0].substr(0, fields[0].find_last_not_of(' ') + 1);
    c.chess960 = fields[1].find('1') != std::string::npos;
    for (size_t i = 2; i < fields.size(); ++i) {
      std::stringstream pair(fields[i]);
      int depth;
      uint64_t count;
      if (pair >> depth >> count) c.counts.push_back({depth, count});
    }
    cases.push_back(c);
  }
  return cases;
}

#define SUITE_OR_SKIP(cases)                                                      \
  bool found = false;                                                              \
  std::vector<PerftCase> cases = loadSuite(found);                                 \
  if (!found) GTEST_SKIP() << "no perft suite at " TARQ_SHARED_DIR "/testdata/perft.txt"

TEST(Perft, SharedSuiteCounts) {
  SUITE_OR_SKIP(cases);
  // The sanitizer build is many times slower: keep its trees small.
  const uint64_t limit = sanitized() ? 20000000 : ~uint64_t(0);
  Board b;
  for (const PerftCase& c : cases) {
    setUp(b, c.fen, c.chess960);
    for (auto [depth, count] : c.counts) {
      if (count > limit) break;
      EXPECT_EQ(perft(b, depth), count) << c.fen << " depth " << depth;
    }
    EXPECT_EQ(b.st, b.stateBegin) << "perft must leave the root record current";
  }
}

// Walks the tree, checking after every doMove and undoMove that the kept
// state equals a recomputation, and that givesCheck predicted the check.
void walk(Board& b, int depth, const std::string& fen, uint64_t& errors) {
  ScoredMove list[MAX_MOVES];
  ScoredMove* end = generateLegal(b, list);
  for (ScoredMove* m = list; m != end && errors < 5; ++m) {
    uint64_t keyBefore = b.st->key;
    bool check = givesCheck(b, m->move);
    b.st->givesCheck = check;
    doMove(b, m->move);
    std::string bad = inconsistency(b);
    if (check != (b.st->checkers != 0)) bad += "givesCheck ";
    if (!bad.empty()) {
      ADD_FAILURE() << fen << " after " << text(b, m->move) << ": " << bad;
      ++errors;
    }
    if (depth > 1) walk(b, depth - 1, fen, errors);
    undoMove(b, m->move);
    bad = inconsistency(b);
    if (b.st->key != keyBefore) bad += "key not restored ";
    if (!bad.empty()) {
      ADD_FAILURE() << fen << " undoing " << text(b, m->move) << ": " << bad;
      ++errors;
    }
  }
}

TEST(Perft, IncrementalStateMatchesRecomputation) {
  SUITE_OR_SKIP(cases);
  Board b;
  for (const PerftCase& c : cases) {
    setUp(b, c.fen, c.chess960);
    ASSERT_EQ(inconsistency(b), "") << c.fen;
    // Three plies where the tree is small, two where it is bushy.
    int depth = c.counts.size() >= 3 && c.counts[2].second <= 30000 ? 3 : 2;
    uint64_t errors = 0;
    walk(b, depth, c.fen, errors);
  }
}

TEST(Perft, DivideRestoresTheBoard) {
  Board b;
  setUp(b, KIWIPETE_FEN);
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
  setUp(b, fen, chess960);
  testing::internal::CaptureStdout();
  perftDivide(b, depth);
  return testing::internal::GetCapturedStdout();
}

TEST(Perft, DivideOutput) {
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
}  // namespace tarq::test
