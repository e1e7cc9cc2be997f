/*
 * Checks saving the transposition table to a file and loading it back, including the exact console
 * messages and what is left on disk. Each test gets a scratch directory and a fresh 16 MB table;
 * the usual round trip fills the table with sample entries, saves, clears, loads and probes for
 * the samples. Error cases check that a refused load leaves the table alone and that a failed or
 * refused save leaves existing files alone. Table, output capture and file size limit are
 * process-wide, so tests have to put them back.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "tt/tt.h"

namespace tarq {
namespace {

class TTFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    freeTransTable();
    initTransTable();
    // A writable array, because mkdtemp replaces the X characters in place with the name it
    // created.
    char pattern[] = "/tmp/tarq_ttfile_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    path = dir + "/table.bin";
  }
  // Rebuilds the table as well, so that a large one, such as the 600 MB of the chunk test, does
  // not outlive its test. Errors while deleting the directory are ignored.
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    freeTransTable();
    initTransTable();
  }

  // The names in the directory, sorted: what a save left behind.
  std::set<std::string> entries() const {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
  }
  // Returns void because the fatal ASSERT macros need that; a failure leaves this helper but not
  // the calling test.
  static void writeText(const std::string& p, const std::string& text) {
    FILE* f = std::fopen(p.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(text.c_str(), f);
    std::fclose(f);
  }
  static std::string readText(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  static void makeFile(const std::string& p, off_t size) {
    FILE* f = std::fopen(p.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // Sets the length without writing data, so the content reads as zeros and even a huge file
    // takes next to no disk space.
    ASSERT_EQ(ftruncate(fileno(f), size), 0);
    std::fclose(f);
  }
  static off_t sizeOf(const std::string& p) {
    struct stat st;
    // Follows links, and gives -1 when nothing is there, which tells a missing file from an empty
    // one.
    return stat(p.c_str(), &st) == 0 ? st.st_size : -1;
  }

  std::string dir;
  std::string path;
};

// Keys spread over the table, each with its own payload.
uint64_t sampleKey(int i) { return (uint64_t(0x1000 + i) << 48) | (uint64_t(i) * 0x9E3779B97F4A7C15ull >> 32); }

// Stores 500 entries whose fields all derive from i, with values from -250 to 249 and moves from 1
// up, so a wrong entry under a key shows. The keys have distinct, nonzero top bits and low halves
// scattered by a multiplication.
void fillSample() {
  for (int i = 0; i < 500; i++) {
    const uint64_t key = sampleKey(i);
    store(probe(key).entry, key, i - 250, BOUND_LOWER, i % 60, Move(i + 1), -i);
  }
}

void expectSample() {
  for (int i = 0; i < 500; i++) {
    const TTProbe p = probe(sampleKey(i));
    ASSERT_TRUE(p.found) << i;
    EXPECT_EQ(p.data.value, i - 250);
    EXPECT_EQ(p.data.eval, -i);
    EXPECT_EQ(p.data.depth, i % 60);
    EXPECT_EQ(p.data.move, i + 1);
  }
}

TEST_F(TTFileTest, SaveThenLoadGivesBackTheEntries) {
  newSearch();
  fillSample();
  ::testing::internal::CaptureStdout();
  saveTransTable(path.c_str());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "info string finished 16 MB of 16 MB\r\n");
  // 16 * 1048576 bytes: the file is exactly as large as the table, with no header or trailer.
  EXPECT_EQ(sizeOf(path), 16777216);
  EXPECT_EQ(sizeOf(path + ".tmp"), -1);

  // Empties the table, so entries found later must come from the file.
  clearAll();
  uint32_t hash = 16;
  ::testing::internal::CaptureStdout();
  loadTransTable(path.c_str(), hash, false);
  // Same size and page kind: the table is kept and overwritten, no size line.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "info string finished 16 MB of 16 MB\r\n");
  EXPECT_EQ(hash, 16u);
  // clearAll reset the generation; this returns to the one that the sample was stored under, after
  // a single newSearch.
  TT.generation = 4;
  expectSample();
}

TEST_F(TTFileTest, LoadTakesTheFileSize) {
  makeFile(path, 32 << 20);
  uint32_t hash = 16;
  ::testing::internal::CaptureStdout();
  loadTransTable(path.c_str(), hash, false);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "info string hash set to 32 MB no large pages\r\n"
            "info string finished 32 MB of 32 MB\r\n");
  // The size goes in and out through hash: the caller passes 16 and gets back the 32 taken from
  // the file.
  EXPECT_EQ(hash, 32u);
  EXPECT_EQ(TT.clusterCount, 32u * 32768u);
}

TEST_F(TTFileTest, SaveWritesInChunksOfAtMost256MB) {
  resizeTransTable(600, false);
  ::testing::internal::CaptureStdout();
  saveTransTable(path.c_str());
  // 600 splits into 256, 256 and 88, with one line per chunk giving the running total.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "info string finished 256 MB of 600 MB\r\n"
            "info string finished 512 MB of 600 MB\r\n"
            "info string finished 600 MB of 600 MB\r\n");
  EXPECT_EQ(sizeOf(path), off_t(600) << 20);
}

struct BadLoadCase {
  const char* name;
  off_t size;  // -1: no file at all
  const char* expected;
};

class TTBadLoadTest : public TTFileTest, public ::testing::WithParamInterface<BadLoadCase> {};

TEST_P(TTBadLoadTest, RefusesAndKeepsTable) {
  const BadLoadCase& c = GetParam();
  if (c.size >= 0) makeFile(path, c.size);
  const uint64_t key = sampleKey(3);
  store(probe(key).entry, key, 5, BOUND_EXACT, 5, MOVE_NONE, 0);
  // The address is kept to show that a refused load does not even reallocate the table; the stored
  // entry shows that its content survives.
  TTCluster* before = TT.table;

  uint32_t hash = 16;
  ::testing::internal::CaptureStdout();
  loadTransTable(path.c_str(), hash, false);
  std::string expected = c.expected;
  // This message contains the path, which is known only after SetUp has made the directory, so it
  // cannot stand in the static case list.
  if (expected.empty()) expected = "error: could not read ttfile " + path + "\r\n";
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), expected);
  EXPECT_EQ(hash, 16u);
  EXPECT_EQ(TT.table, before);
  EXPECT_TRUE(probe(key).found);
}

// 1000000 is 0xf4240 and no multiple of 1048576. The last case is one megabyte above the limit of
// 131071 and must be refused by its size, before a table of that size is requested.
INSTANTIATE_TEST_SUITE_P(
    Sizes, TTBadLoadTest,
    ::testing::Values(BadLoadCase{"Missing", -1, ""},
                      BadLoadCase{"Empty", 0, "error: ttfile has funny size 0x0000000000000000\r\n"},
                      BadLoadCase{"NotWholeMegabytes", 1000000, "error: ttfile has funny size 0x00000000000f4240\r\n"},
                      // Sparse: costs no disk space.
                      BadLoadCase{"BeyondLargestHash", off_t(131072) << 20,
                                  "error: ttfile of 131072 MB is larger than the largest hash of 131071 MB\r\n"}),
    [](const ::testing::TestParamInfo<BadLoadCase>& param) { return std::string(param.param.name); });

TEST_F(TTFileTest, EmptyPathNamesNoFile) {
  uint32_t hash = 16;
  ::testing::internal::CaptureStdout();
  saveTransTable("<empty>");
  loadTransTable("<empty>", hash, false);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "error: could not write ttfile <empty>\r\n"  // the save says it is one
            "error: could not read ttfile <empty>\r\n");
}

TEST_F(TTFileTest, LoadOfDirectoryIsRefused) {
  uint32_t hash = 16;
  ::testing::internal::CaptureStdout();
  // On Linux a directory can be opened for reading, so a successful open alone would not tell it
  // from a file.
  loadTransTable(dir.c_str(), hash, false);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "error: could not read ttfile " + dir + "\r\n");
}

TEST_F(TTFileTest, SaveIntoMissingDirectoryIsRefused) {
  // Missing parent directories are not created; the save reports the path as it was given.
  const std::string bad = dir + "/no/such/dir/t.bin";
  ::testing::internal::CaptureStdout();
  saveTransTable(bad.c_str());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "error: could not write ttfile " + bad + "\r\n");
}

// A save that fails part-way must leave the earlier good file as it was.
TEST_F(TTFileTest, FailedSaveKeepsThePreviousFile) {
  newSearch();
  fillSample();
  ::testing::internal::CaptureStdout();
  saveTransTable(path.c_str());
  ::testing::internal::GetCapturedStdout();

  // Make writes beyond 4 MB fail with EFBIG instead of a signal.
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // The default action of SIGXFSZ ends the process; with the signal ignored, the write returns an
  // error that the save can handle.
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Lowers just the soft limit, because an unprivileged process may raise that again up to the
  // hard one. 4 MB is less than the 16 MB table, so the save stops part-way.
  small.rlim_cur = 4 << 20;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // The second save would write an empty table, so finding the samples at the end proves that the
  // first file was left alone.
  clearAll();
  ::testing::internal::CaptureStdout();
  saveTransTable(path.c_str());
  const std::string out = ::testing::internal::GetCapturedStdout();
  // Restored before the checks, since the limit and the signal handler would otherwise affect the
  // rest of the process.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(out, "error: could not process whole file\r\n");
  EXPECT_EQ(sizeOf(path), 16777216);
  EXPECT_EQ(entries(), std::set<std::string>{"table.bin"}) << "the temporary file is gone";
  uint32_t hash = 16;
  ::testing::internal::CaptureStdout();
  loadTransTable(path.c_str(), hash, false);
  ::testing::internal::GetCapturedStdout();
  TT.generation = 4;
  expectSample();
}

// A link is followed: the file it names is renewed (keeping its
// permissions), the link stays a link, and files that merely share the old
// temporary name are neither overwritten nor removed.
TEST_F(TTFileTest, SaveThroughALinkTouchesNothingElse) {
  const std::string real = dir + "/real.bin";
  // Starts at 1 MB, so a size of 16 MB afterwards shows that the file behind the link was renewed.
  makeFile(real, 1 << 20);
  ASSERT_EQ(chmod(real.c_str(), 0640), 0);
  ASSERT_EQ(symlink("real.bin", path.c_str()), 0);  // relative, as links often are
  writeText(path + ".tmp", "someone else's file");
  writeText(real + ".tmp", "and another");

  ::testing::internal::CaptureStdout();
  saveTransTable(path.c_str());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "info string finished 16 MB of 16 MB\r\n");

  struct stat st;
  // lstat looks at the link itself, while the stat below follows it to the file.
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced";
  ASSERT_EQ(stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 16777216);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(readText(path + ".tmp"), "someone else's file");
  EXPECT_EQ(readText(real + ".tmp"), "and another");
  // The exact set of names also shows that no temporary file of the save remains.
  EXPECT_EQ(entries(), (std::set<std::string>{"real.bin", "real.bin.tmp", "table.bin", "table.bin.tmp"}));

  // A dangling link gets its file created where it points.
  ASSERT_EQ(unlink(real.c_str()), 0);
  ::testing::internal::CaptureStdout();
  saveTransTable(path.c_str());
  ::testing::internal::GetCapturedStdout();
  // The link's relative target has to be resolved from the link's own directory, not from the
  // working directory, for the file to appear here.
  EXPECT_EQ(sizeOf(real), 16777216);
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// What is not a regular file is refused before anything is opened: a FIFO
// would block the save (or be replaced by a plain file), so would a device.
TEST_F(TTFileTest, SaveRefusesWhatIsNotARegularFile) {
  const std::string fifo = dir + "/fifo", sub = dir + "/sub", toFifo = dir + "/to-fifo", loop = dir + "/loop";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  ASSERT_EQ(symlink("fifo", toFifo.c_str()), 0);
  // A link to itself fails to resolve with ELOOP rather than as missing, so it must not be treated
  // like the dangling link that gets its file created.
  ASSERT_EQ(symlink("loop", loop.c_str()), 0);
  const std::set<std::string> before = entries();
  for (const std::string& target : {fifo, sub, toFifo, loop}) {
    ::testing::internal::CaptureStdout();
    saveTransTable(target.c_str());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "error: ttfile is not a regular file " + target + "\r\n");
    // The unchanged listing shows that a refusal leaves no temporary file and removes nothing.
    EXPECT_EQ(entries(), before) << target;
  }
  struct stat st;
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

}  // namespace
}  // namespace tarq
