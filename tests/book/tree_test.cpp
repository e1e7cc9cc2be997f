// The "bookprobe" tree listing, byte for byte.
#include "book_test_util.h"
#include "io/format.h"

namespace tarq::booktest {
namespace {

// Captures what printBookTree writes and compares it as a whole, blanks and line ends included.
// Expected text comes from shared files, from short literals or, for the long listing, from a
// shallower listing of the same book. The book is global, so a test loads it before calling tree()
// and TearDown frees it.
class BookTree : public testing::Test {
 protected:
  void SetUp() override { initTables(); }
  void TearDown() override { freeBook(); }

  // The depth is 64 bits wide so that the limits can be tried with values no int holds.
  std::string tree(Board& b, int64_t depth) {
    return captureStdout([&] { printBookTree(b, depth); });
  }
};

TEST_F(BookTree, ListingsMatchTheExpectedOutput) {
  REQUIRE_SHARED("books/tree2-gnuchess-book.txt");
  struct Case {
    const char* book;
    const char* fen;
    int depth;
    const char* expected;
  } cases[] = {
      {"gnuchess-book.bin", START_FEN, 2, "tree2-gnuchess-book.txt"},
      {"castling.bin", "r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq - 0 1", 3, "tree3-castling.txt"},
      {"zeroweights.bin", START_FEN, 2, "tree2-zeroweights.txt"},
  };
  for (const Case& c : cases) {
    loadShared(std::string("books/") + c.book);
    Board b;
    setUp(b, c.fen);
    uint64_t key = b.st->key;
    EXPECT_EQ(tree(b, c.depth), readWholeFile(sharedFile(std::string("books/") + c.expected))) << c.book;
    // The listing works on the caller's board and must hand it back in the same position.
    EXPECT_EQ(b.st->key, key);
  }
}

TEST_F(BookTree, DepthIsLimitedToOneThroughTwelve) {
  REQUIRE_SHARED("books/zeroweights.bin");
  loadShared("books/zeroweights.bin");
  Board b;
  setUp(b, START_FEN);
  const std::string one = "e2e4(0) \r\nd2d4(0) \r\nc2c4(0) \r\ng1f3(0) \r\n";
  const std::string full = tree(b, 2);  // the book is two plies deep
  // Zero is raised to one ply, while negative depths mean the deepest listing, not the shallowest.
  struct Case {
    int64_t given;
    std::string expected;
  } cases[] = {{0, one}, {1, one}, {12, full}, {13, full}, {-1, full}, {-5000000000LL, full},
               {INT64_MAX, full}};
  for (const Case& c : cases) EXPECT_EQ(tree(b, c.given), c.expected) << c.given;
}

TEST_F(BookTree, NoBookOrNoBookMovePrintsAnEmptyLine) {
  Board b;
  setUp(b, START_FEN);
  // Checked before the shared file is required, so this half needs no shared data.
  EXPECT_EQ(tree(b, 3), "\r\n");
  REQUIRE_SHARED("books/lasker-trap.bin");
  loadShared("books/lasker-trap.bin");  // no White-to-move entries
  EXPECT_EQ(tree(b, 3), "\r\n");
}

// A deep listing is far longer than one message buffer; it must come out
// whole and in order.
TEST_F(BookTree, LongListingIsNotCut) {
  REQUIRE_SHARED("books/gnuchess-book.bin");
  loadShared("books/gnuchess-book.bin");
  Board b;
  setUp(b, START_FEN);
  std::string two = tree(b, 2), three = tree(b, 3);
  ASSERT_GT(three.size(), 2 * OUTPUT_BUFFER_SIZE);
  // Every line ends with CR LF; cutting the third plies out of the depth-3
  // listing gives the depth-2 listing.
  std::string reduced;
  size_t lines = 0, secondIndent = 0;
  for (size_t pos = 0; pos < three.size();) {
    size_t eol = three.find("\r\n", pos);
    ASSERT_NE(eol, std::string::npos);
    std::string line = three.substr(pos, eol - pos);
    ASSERT_EQ(line.find('\n'), std::string::npos);
    pos = eol + 2;
    ++lines;
    size_t lead = line.find_first_not_of(' ');
    size_t movesToKeep;
    if (lead == 0) {
      // The column of the second move depends on the width of the first weight, so it is taken
      // anew from each unindented line: 9 after "e2e4(10) ".
      secondIndent = line.find(") ") + 2;
      movesToKeep = 2;
    } else if (lead == secondIndent) {
      movesToKeep = 1;
    } else {
      continue;  // a third-ply line
    }
    // For "e2e4(10) e7e5(5) g1f3(3) " the cut moves to 9 and then 17, keeping two moves and the
    // trailing blank. A line with fewer moves is kept whole.
    size_t cut = 0;
    for (size_t k = 0; k < movesToKeep && cut != std::string::npos; ++k) {
      cut = line.find(") ", cut);
      if (cut != std::string::npos) cut += 2;
    }
    reduced += (cut == std::string::npos ? line : line.substr(0, cut)) + "\r\n";
  }
  EXPECT_GT(lines, 100u);
  EXPECT_EQ(reduced, two);
}

}  // namespace
}  // namespace tarq::booktest
