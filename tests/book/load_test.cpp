// Loading book files: messages, accepted and rejected files, names.
#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <random>

#include "book_test_util.h"

// Huge sizes must come back as a failed allocation, not abort the sanitizer.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace tarq::booktest {
namespace {

// Runs loadBook on real book files and on files built byte by byte in a temporary directory, and
// compares the printed text with exact strings. Message and state are checked together: load()
// returns what was printed, while the resulting book is read from the global Book and from
// bookLoaded(). That global outlives a call, so TearDown frees it and no test starts with the book
// of another. The later tests also probe and list the loaded entries, to show that whatever the
// loader accepts can be used afterwards.
class BookLoad : public testing::Test {
 protected:
  void SetUp() override { initTables(); }
  void TearDown() override { freeBook(); }

  std::string load(const std::string& text) {
    return captureStdout([&] { loadBook(text.c_str()); });
  }
};

TEST_F(BookLoad, SharedBooksGiveTheirMessages) {
  REQUIRE_SHARED("books/performance.bin");
  struct Case {
    const char* file;
    const char* output;
    uint64_t entries;  // 0: no book remains
  } cases[] = {
      {"performance.bin", "info string 92954 entries in book\r\n", 92954},
      {"lasker-trap.bin", "info string 7 entries in book\r\n", 7},
      {"gnuchess-book.bin", "info string 180358 entries in book\r\n", 180358},
      {"made-by-polyglot.bin", "info string 719 entries in book\r\n", 719},
      {"empty.bin", "info string bad bookfile\r\n", 0},
      {"bad17.bin", "info string bad bookfile\r\n", 0},
      {"unsorted.bin",
       "info string 10 entries in book\r\n"
       "info string undefined behaviour from 2 unsorted keys\r\n",
       10},
      {"zeroweights.bin",
       "info string 11 entries in book\r\n"
       "info string 6 entries have zero weight\r\n",
       11},
      {"castling.bin", "info string 19 entries in book\r\n", 19},
      {"castling-kingtwo.bin", "info string 4 entries in book\r\n", 4},
      {"promotion.bin", "info string 15 entries in book\r\n", 15},
      {"promotion-odd.bin", "info string 4 entries in book\r\n", 4},
      {"enpassant.bin", "info string 10 entries in book\r\n", 10},
      {"cap96.bin", "info string 100 entries in book\r\n", 100},
  };
  // No book is freed between cases, so empty.bin, coming right after a book of 719 entries, also
  // shows that a rejected file drops the previous book.
  for (const Case& c : cases) {
    EXPECT_EQ(load(sharedFile(std::string("books/") + c.file)), c.output) << c.file;
    EXPECT_EQ(Book.entryCount, c.entries) << c.file;
    EXPECT_EQ(bookLoaded(), c.entries != 0) << c.file;
  }
}

TEST_F(BookLoad, EntriesAreConvertedFromBigEndianInFileOrder) {
  TempDir dir;
  // Unsorted on purpose: the loader must keep file order.
  std::vector<RawEntry> raw = {{0x0123456789ABCDEFULL, 0x1234, 0xFEDC},
                               {0x0000000000000001ULL, 0x0FFF, 1},
                               {0xFFFFFFFFFFFFFFFFULL, 0x7000, 0}};
  dir.write("raw.bin", encode(raw));
  // Only the step from the first key down to 1 is a descent, so one unsorted key is counted; the
  // third entry supplies the single zero weight.
  EXPECT_EQ(load(dir.file("raw.bin")),
            "info string 3 entries in book\r\n"
            "info string 1 entries have zero weight\r\n"
            "info string undefined behaviour from 1 unsorted keys\r\n");
  // An assertion that stops the test, because the loop below indexes the entries.
  ASSERT_EQ(Book.entryCount, 3u);
  for (size_t i = 0; i < raw.size(); ++i) {
    // Neighbouring bytes of the first entry all differ, so a wrong byte order would show: the move
    // 0x1234 would come back as 0x3412.
    EXPECT_EQ(Book.entries[i].key, raw[i].key);
    EXPECT_EQ(Book.entries[i].move, raw[i].move);
    EXPECT_EQ(Book.entries[i].weight, raw[i].weight);
  }
}

TEST_F(BookLoad, FailedLoadsLeaveNoBook) {
  REQUIRE_SHARED("books/castling.bin");
  TempDir dir;
  // One whole entry of 16 bytes and one byte more, so the size is no multiple of 16.
  dir.write("seventeen.bin", std::string(17, '\0'));
  std::filesystem::create_directories(dir.file("a directory"));
  struct Case {
    // Empty text is reported as a bad file, but text starting with the word empty in angle
    // brackets, even after blanks, unloads the book silently.
    std::string text;
    const char* output;
  } cases[] = {
      {dir.file("missing.bin"), "info string bad bookfile\r\n"},
      {dir.file("a directory"), "info string bad bookfile\r\n"},
      {dir.file("seventeen.bin"), "info string bad bookfile\r\n"},
      {"", "info string bad bookfile\r\n"},
      {"<empty>", ""},
      {"<empty>whatever", ""},
      {"   <empty>", ""},
  };
  for (const Case& c : cases) {
    // A good book is loaded before each case; otherwise the checks for no book would pass even if
    // the failed load left the old one in place.
    loadShared("books/castling.bin");
    EXPECT_EQ(load(c.text), c.output) << "'" << c.text << "'";
    EXPECT_FALSE(bookLoaded()) << "'" << c.text << "'";
    EXPECT_EQ(Book.entryCount, 0u);
  }
  loadShared("books/castling.bin");
  // Called directly because load() takes a std::string, which cannot carry a null pointer.
  EXPECT_EQ(captureStdout([] { loadBook(nullptr); }), "");
  EXPECT_FALSE(bookLoaded());
}

TEST_F(BookLoad, NameMayHoldBlanksAndEndsAtALineEnd) {
  REQUIRE_SHARED("books/lasker-trap.bin");
  TempDir dir;
  dir.write("my book file.bin", readWholeFile(sharedFile("books/lasker-trap.bin")));
  const std::string ok = "info string 7 entries in book\r\n";
  // Leading blanks are skipped and the name stops at the first CR or LF, so junk on a following
  // line is ignored while blanks inside the name survive.
  for (std::string text : {dir.file("my book file.bin"), "  " + dir.file("my book file.bin"),
                           dir.file("my book file.bin") + "\r\n",
                           dir.file("my book file.bin") + "\n trailing junk"}) {
    // Without this, bookLoaded() could be true merely from the previous round.
    freeBook();
    EXPECT_EQ(load(text), ok) << "'" << text << "'";
    EXPECT_TRUE(bookLoaded());
  }
  // Trailing blanks are part of the name.
  EXPECT_EQ(load(dir.file("my book file.bin") + " "), "info string bad bookfile\r\n");
  EXPECT_FALSE(bookLoaded());
}

TEST_F(BookLoad, SuccessfulLoadResetsMisses) {
  REQUIRE_SHARED("books/lasker-trap.bin");
  // Three misses silence probing, so a new book that kept this count would never answer.
  Book.misses = 3;
  loadShared("books/lasker-trap.bin");
  EXPECT_EQ(Book.misses, 0u);
}

// A file far larger than memory: the entry array cannot be allocated. That
// must be a message and no book, not an abort.
TEST_F(BookLoad, HugeFileIsAReadFailure) {
  std::ifstream overcommit("/proc/sys/vm/overcommit_memory");
  int mode = 0;
  // Mode 1 makes the kernel grant any size. If the setting cannot be read, mode stays 0 and the
  // test goes on.
  if (overcommit >> mode && mode == 1)
    GTEST_SKIP() << "memory overcommit is unconditional here: a huge allocation would succeed";
  TempDir dir;
  std::string path = dir.file("huge.bin");
  int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  // 2^42 bytes are exactly 2^38 entries of 16 bytes, so the size check passes and the allocation
  // is what fails. The shift needs off_t, as an int is too narrow for it.
  int rc = ::ftruncate(fd, off_t(1) << 42);  // 4 TiB, sparse
  ::close(fd);
  if (rc != 0) GTEST_SKIP() << "cannot create a sparse 4 TiB file here";
  EXPECT_EQ(load(path), "info string could not read bookfile\r\n");
  EXPECT_FALSE(bookLoaded());
}

// Garbage books: any bytes of the right size load, and probing them finds
// nothing illegal and never reads outside the book.
TEST_F(BookLoad, RandomContentsLoadAndProbeSafely) {
  TempDir dir;
  // A fixed seed replays the same books on every run, so a failing round can be repeated.
  std::mt19937_64 rng(20240611);
  Board b;
  setUp(b, START_FEN);
  uint64_t startKey = polyglotKey(b);
  for (int round = 0; round < 20; ++round) {
    // Gives 1 to 300 entries, never 0, because an empty file is rejected.
    int n = 1 + int(rng() % 300);
    std::vector<RawEntry> raw;
    for (int i = 0; i < n; ++i) {
      // Half the keys hit the start position so that moves get matched.
      uint64_t key = (rng() & 1) ? startKey : rng();
      raw.push_back({key, uint16_t(rng()), uint16_t(rng())});
    }
    // Odd rounds are sorted and even rounds keep their random order, so the key search meets both
    // kinds of book.
    if (round % 2) std::sort(raw.begin(), raw.end(), [](auto& x, auto& y) { return x.key < y.key; });
    dir.write("random.bin", encode(raw));
    load(dir.file("random.bin"));
    ASSERT_TRUE(bookLoaded());
    BookMoveList list;
    collectBookMoves(b, list);
    ScoredMove legal[MAX_MOVES];
    ScoredMove* end = generateLegal(b, legal);
    for (int i = 0; i < list.size; ++i)
      EXPECT_NE(std::find_if(legal, end, [&](const ScoredMove& s) { return s.move == list.candidates[i].move; }), end);
    EXPECT_LE(list.size, MAX_BOOK_CANDIDATES);
    // Failed probes add up across calls, and after three of them probeBook would return no move
    // without searching.
    resetBookMisses();
    // A negative depth makes the probe follow the book beyond the chosen move, which random
    // entries seldom allow; hence no move is an accepted answer.
    BookProbe p = probeBook(b, -3, round % 3 == 0);
    if (p.move != MOVE_NONE) {
      EXPECT_NE(std::find_if(legal, end, [&](const ScoredMove& s) { return s.move == p.move; }), end);
    }
    // The text is thrown away; what counts is that the listing gets through random entries.
    captureStdout([&] { printBookTree(b, 3); });
  }
}

TEST_F(BookLoad, TruncatedRealBook) {
  REQUIRE_SHARED("books/performance.bin");
  TempDir dir;
  std::string bytes = readWholeFile(sharedFile("books/performance.bin"));
  // 16005 bytes end inside an entry and the whole file is refused, not shortened to the 1000
  // complete entries that cut-even.bin holds.
  dir.write("cut-odd.bin", bytes.substr(0, 16 * 1000 + 5));
  dir.write("cut-even.bin", bytes.substr(0, 16 * 1000));
  EXPECT_EQ(load(dir.file("cut-odd.bin")), "info string bad bookfile\r\n");
  EXPECT_FALSE(bookLoaded());
  EXPECT_EQ(load(dir.file("cut-even.bin")), "info string 1000 entries in book\r\n");
  EXPECT_EQ(Book.entryCount, 1000u);
}

}  // namespace
}  // namespace tarq::booktest
