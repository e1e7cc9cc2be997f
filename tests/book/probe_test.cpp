// Book moves of positions, and the choice of the move to play.
#include <fstream>
#include <map>

#include "book_test_util.h"

namespace tarq::booktest {
namespace {

class BookProbeTest : public testing::Test {
 protected:
  void SetUp() override {
    initTables();
    resetBookMisses();
    setBookSeed(0x9E3779B97F4A7C15ULL);
  }
  void TearDown() override { freeBook(); }
};

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(' '), z = s.find_last_not_of(' ');
  return a == std::string::npos ? "" : s.substr(a, z - a + 1);
}

// Every probe of the independent reader: the same moves and weights in the
// same (file) order, including the 96-candidate cap, skipped entries and the
// misses of the bisection in an unsorted book.
TEST_F(BookProbeTest, CollectedMovesMatchTheReferenceProbes) {
  REQUIRE_SHARED("books/probes-dev.txt");
  std::ifstream in(sharedFile("books/probes-dev.txt"));
  std::string line, book, comment;
  int probes = 0;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    if (line[0] == '#') {
      comment = line;
      continue;
    }
    if (line[0] == '[') {
      book = line.substr(1, line.find(']') - 1);
      loadShared("books/" + book);
      continue;
    }
    size_t semi = line.find(';');
    ASSERT_NE(semi, std::string::npos) << line;
    Board b;
    setUp(b, trim(line.substr(0, semi)));
    BookMoveList list;
    collectBookMoves(b, list);
    EXPECT_EQ(describe(b, list), trim(line.substr(semi + 1))) << book << ": " << comment << "\n" << line;
    ++probes;
  }
  EXPECT_GT(probes, 0);
}

TEST_F(BookProbeTest, ListSummaryAndTerminator) {
  REQUIRE_SHARED("books/castling.bin");
  loadShared("books/castling.bin");
  Board b;
  setUp(b, "r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R4RK1 b kq - 1 1");
  BookMoveList list;
  collectBookMoves(b, list);
  ASSERT_EQ(describe(b, list), "e8g8:3 e8c8:2 h8g8:1");
  EXPECT_EQ(list.candidates[0].cumulative, 0u);
  EXPECT_EQ(list.candidates[1].cumulative, 3u);
  EXPECT_EQ(list.candidates[2].cumulative, 5u);
  EXPECT_EQ(list.totalWeight, 6u);
  EXPECT_EQ(list.largestWeight, 3u);
  EXPECT_EQ(moveText(b, list.bestMove), "e8g8");
  EXPECT_EQ(moveType(list.bestMove), MT_CASTLING);
  const BookCandidate& end = list.candidates[3];
  EXPECT_EQ(end.move, MOVE_NONE);
  EXPECT_EQ(end.weight, 0u);
  EXPECT_EQ(end.cumulative, 0xFFFFFFFFu);

  // Without a book every list is empty.
  freeBook();
  collectBookMoves(b, list);
  EXPECT_EQ(list.size, 0);
  EXPECT_EQ(list.bestMove, MOVE_NONE);
}

// The deterministic "go" answers: move, weight and ponder move.
TEST_F(BookProbeTest, DeterministicChoicesMatchTheExpectedGoAnswers) {
  REQUIRE_SHARED("books/go-expected.txt");
  std::ifstream in(sharedFile("books/go-expected.txt"));
  std::string line;
  int cases = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    for (size_t start = 0;;) {
      size_t semi = line.find(" ; ", start);
      f.push_back(trim(line.substr(start, semi - start)));
      if (semi == std::string::npos) break;
      start = semi + 3;
    }
    ASSERT_EQ(f.size(), 4u) << line;
    loadShared("books/" + f[0]);
    resetBookMisses();
    Board b;
    setUpCommand(b, f[2]);
    BookProbe p = probeBook(b, 100, f[1] == "true");
    std::string got = "info string playing book move weight " + std::to_string(p.weight) +
                      " | bestmove " + moveText(b, p.move);
    if (p.ponder != MOVE_NONE) {
      // The ponder move is text of the position after the book move.
      b.st->givesCheck = givesCheck(b, p.move);
      doMove(b, p.move);
      got += " ponder " + moveText(b, p.ponder);
      undoMove(b, p.move);
    }
    EXPECT_EQ(got, f[3]) << line;
    EXPECT_EQ(Book.bookMove, p.move);
    EXPECT_EQ(Book.bookWeight, p.weight);
    EXPECT_EQ(Book.ponderMove, p.ponder);
    ++cases;
  }
  EXPECT_GT(cases, 0);
}

// Lines of a small crafted book used by several tests:
//   start: e4 10, d4 10;  1.e4: e5 5;  1.e4 e5: Nf3 3;  1.d4: d5 5.
const std::vector<BookLine> SHALLOW = {
    {"", "e2e4", 10}, {"", "d2d4", 10}, {"e2e4", "e7e5", 5}, {"e2e4 e7e5", "g1f3", 3},
    {"d2d4", "d7d5", 5}};

TEST_F(BookProbeTest, BookDepthShapesTheChoice) {
  TempDir dir;
  loadCrafted(dir, "shallow.bin", craftBook(SHALLOW));
  struct Case {
    int bookDepth;
    const char* fen;
    std::vector<std::string> allowed;  // empty: no book move
  } cases[] = {
      // Positive: silent from that game ply on (move 6 with White = ply 10).
      {10, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 6", {}},
      {11, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 6", {"e2e4", "d2d4"}},
      {1, START_FEN, {"e2e4", "d2d4"}},
      // Zero: any game ply.
      {0, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 300", {"e2e4", "d2d4"}},
      // Negative: the book must go on for that many plies after the move.
      {-1, START_FEN, {"e2e4", "d2d4"}},
      {-2, START_FEN, {"e2e4"}},
      {-3, START_FEN, {}},
      {-10, START_FEN, {}},
  };
  for (const Case& c : cases) {
    std::map<std::string, int> seen;
    for (int i = 0; i < 40; ++i) {
      resetBookMisses();
      Board b;
      setUp(b, c.fen);
      BookProbe p = probeBook(b, c.bookDepth, false);
      if (p.move != MOVE_NONE) ++seen[moveText(b, p.move)];
    }
    std::vector<std::string> got;
    for (auto& [move, count] : seen) got.push_back(move);
    std::vector<std::string> want = c.allowed;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << "BookDepth " << c.bookDepth << " " << c.fen;
  }
}

TEST_F(BookProbeTest, NegativeDepthKeepsWeightsOfKeptMoves) {
  TempDir dir;
  loadCrafted(dir, "shallow.bin", craftBook(SHALLOW));
  Board b;
  setUp(b, START_FEN);
  BookProbe p = probeBook(b, -2, false);
  EXPECT_EQ(moveText(b, p.move), "e2e4");
  EXPECT_EQ(p.weight, 10u);
  EXPECT_NE(p.ponder, MOVE_NONE);  // e7e5
}

// A book move that repeats the position four plies back (knights out and
// home again).
TEST_F(BookProbeTest, RepeatingMovesAreAvoided) {
  TempDir dir;
  const std::string path = "g1f3 g8f6 f3g1";
  struct Case {
    std::vector<BookLine> lines;
    bool best;
    const char* expected;  // "" for no move
  } cases[] = {
      {{{path, "f6g8", 5}}, false, ""},
      {{{path, "f6g8", 5}}, true, "f6g8"},
      {{{path, "f6g8", 5}, {path, "e7e5", 1}}, false, "e7e5"},
      {{{path, "f6g8", 5}, {path, "e7e5", 1}}, true, ""},
      {{{path, "e7e5", 1}, {path, "f6g8", 5}, {path, "d7d5", 5}}, true, "d7d5"},
  };
  for (const Case& c : cases) {
    loadCrafted(dir, "repeat.bin", craftBook(c.lines));
    for (int i = 0; i < 20; ++i) {
      resetBookMisses();
      Board b;
      setUp(b, START_FEN, splitWords(path));
      BookMoveList list;
      collectBookMoves(b, list);
      for (int k = 0; k < list.size; ++k)
        EXPECT_EQ(list.candidates[k].repeats,
                  moveText(b, list.candidates[k].move) == "f6g8" ? 0xFFFFFFFFu : 0u);
      BookProbe p = probeBook(b, 100, c.best);
      EXPECT_EQ(p.move == MOVE_NONE ? "" : moveText(b, p.move), c.expected)
          << c.lines.size() << " lines, best " << c.best;
    }
  }
}

// The same knight dance set up from FEN: the history before the FEN is
// unknown, so returning to the start position is no repetition.
TEST_F(BookProbeTest, RepetitionLooksNoFurtherBackThanTheHistory) {
  TempDir dir;
  loadCrafted(dir, "repeat.bin", craftBook({{"g1f3 g8f6 f3g1", "f6g8", 5}}));
  Board b;
  setUp(b, "rnbqkb1r/pppppppp/5n2/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 3 2");
  BookMoveList list;
  collectBookMoves(b, list);
  ASSERT_EQ(list.size, 1);
  EXPECT_EQ(list.candidates[0].repeats, 0u);
  EXPECT_EQ(moveText(b, probeBook(b, 100, false).move), "f6g8");
}

TEST_F(BookProbeTest, AllZeroWeightsPlayTheLastCandidate) {
  TempDir dir;
  loadCrafted(dir, "zero.bin",
              craftBook({{"", "e2e4", 0}, {"", "d2d4", 0}, {"", "c2c4", 0}, {"e2e4", "e7e5", 3}}));
  for (bool best : {false, true}) {
    resetBookMisses();
    Board b;
    setUp(b, START_FEN);
    BookProbe p = probeBook(b, 100, best);
    EXPECT_EQ(moveText(b, p.move), "c2c4");
    EXPECT_EQ(p.weight, 0u);
    EXPECT_EQ(p.ponder, MOVE_NONE);
    EXPECT_EQ(Book.misses, 0u);
  }
}

// Three failed probes silence the book, a success in between does not help,
// and only a reset (ucinewgame) or a new load wakes it again.
TEST_F(BookProbeTest, ThreeMissesSilenceTheBookUntilReset) {
  TempDir dir;
  loadCrafted(dir, "shallow.bin", craftBook(SHALLOW));
  Board start, outOfBook;
  setUp(start, START_FEN);
  setUp(outOfBook, START_FEN, {"h2h3"});
  auto hit = [&] { return probeBook(start, 100, false).move != MOVE_NONE; };
  auto miss = [&] { return probeBook(outOfBook, 100, false).move != MOVE_NONE; };
  EXPECT_FALSE(miss());
  EXPECT_TRUE(hit());
  EXPECT_FALSE(miss());
  EXPECT_TRUE(hit());
  EXPECT_FALSE(miss());
  EXPECT_EQ(Book.misses, 3u);
  EXPECT_FALSE(hit());
  EXPECT_FALSE(hit());
  EXPECT_EQ(Book.bookMove, MOVE_NONE);
  resetBookMisses();
  EXPECT_TRUE(hit());
  // A filtered-out list counts as a miss too.
  Book.misses = 0;
  loadCrafted(dir, "repeat.bin", craftBook({{"g1f3 g8f6 f3g1", "f6g8", 5}}));
  Board dance;
  setUp(dance, START_FEN, splitWords("g1f3 g8f6 f3g1"));
  probeBook(dance, 100, false);
  EXPECT_EQ(Book.misses, 1u);
}

// Over many probes with a fixed seed each move is chosen in proportion to
// its weight; zero-weight moves are never chosen while others weigh more.
TEST_F(BookProbeTest, RandomChoiceFollowsTheWeights) {
  TempDir dir;
  loadCrafted(dir, "weights.bin",
              craftBook({{"", "e2e4", 1}, {"", "d2d4", 2}, {"", "a2a3", 0}, {"", "c2c4", 3},
                         {"", "g1f3", 4}, {"", "h2h3", 0}}));
  const std::map<std::string, double> share = {
      {"e2e4", 0.1}, {"d2d4", 0.2}, {"c2c4", 0.3}, {"g1f3", 0.4}};
  const int runs = 20000;
  std::map<std::string, int> seen;
  Board b;
  setUp(b, START_FEN);
  for (int i = 0; i < runs; ++i) ++seen[moveText(b, probeBook(b, 100, false).move)];
  EXPECT_EQ(seen.size(), share.size());
  double chi2 = 0;
  for (auto& [move, p] : share) {
    double expected = p * runs;
    chi2 += (seen[move] - expected) * (seen[move] - expected) / expected;
  }
  // 3 degrees of freedom: 16.27 is the 99.9 % point.
  EXPECT_LT(chi2, 16.27) << "e4 " << seen["e2e4"] << " d4 " << seen["d2d4"] << " c4 "
                         << seen["c2c4"] << " Nf3 " << seen["g1f3"];
}

TEST_F(BookProbeTest, BestBookMoveChoosesAmongTheHeaviest) {
  TempDir dir;
  loadCrafted(dir, "best.bin",
              craftBook({{"", "e2e4", 3}, {"", "d2d4", 7}, {"", "c2c4", 7}, {"", "g1f3", 2}}));
  std::map<std::string, int> seen;
  Board b;
  setUp(b, START_FEN);
  for (int i = 0; i < 2000; ++i) ++seen[moveText(b, probeBook(b, 100, true).move)];
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_GT(seen["d2d4"], 850);
  EXPECT_GT(seen["c2c4"], 850);
}

TEST_F(BookProbeTest, ProbeLeavesTheBoardAsItWas) {
  REQUIRE_SHARED("books/performance.bin");
  loadShared("books/performance.bin");
  Board b;
  setUp(b, START_FEN, {"e2e4", "c7c5"});
  uint64_t key = b.st->key;
  long height = b.st - b.stateBegin;
  int ply = b.gamePly;
  for (int depth : {100, 0, -4, -10}) {
    resetBookMisses();
    probeBook(b, depth, false);
    EXPECT_EQ(b.st->key, key);
    EXPECT_EQ(b.st - b.stateBegin, height);  // the array may have moved
    EXPECT_EQ(b.gamePly, ply);
  }
}

}  // namespace
}  // namespace tarq::booktest
