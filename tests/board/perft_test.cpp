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

}  // namespace
}  // namespace tarq::test
