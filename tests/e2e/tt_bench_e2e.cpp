// bench and the table file through the real binary.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine_process.h"

namespace tarq_e2e {
namespace {

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0, end;
  while ((end = text.find("\r\n", start)) != std::string::npos) {
    out.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return out;
}

// The node counts of one bench run, in position order.
std::vector<std::string> nodeCounts(const std::vector<std::string>& lines, size_t first) {
  std::vector<std::string> counts;
  for (size_t i = first; i < first + 42 && i < lines.size(); i++) {
    unsigned long long k, nodes, speed, ms;
    int used = 0;
    const bool ok = std::sscanf(lines[i].c_str(), "%llu: nodes: %llu %llu knps %llu ms%n", &k, &nodes, &speed, &ms,
                                &used) == 4 && size_t(used) == lines[i].size();
    EXPECT_TRUE(ok) << lines[i];
    if (!ok) continue;
    EXPECT_EQ(k, i - first + 1);
    EXPECT_EQ(lines[i].find("nodes: "), 8u) << lines[i];
    counts.push_back(std::to_string(nodes));
  }
  return counts;
}

TEST(BenchE2E, OneThreadIsDeterministicAndFormatted) {
  const int depth = sanitizedBuild() ? 3 : 6;
  const std::string command = "bench 16 1 " + std::to_string(depth) + "\n";
  const RunResult r = runEngineWith(command + command + "quit\n", {}, 120000);
  ASSERT_EQ(r.exitCode, 0);
  const std::vector<std::string> lines = splitLines(r.output);
  const std::string header = "*** bench hash 16 threads 1 depth " + std::to_string(depth) + " ***";

  // start line, then per run: header, 42 positions, 4 summary lines
  ASSERT_EQ(lines.size(), 1u + 2 * (1 + 42 + 4)) << r.output;
  EXPECT_EQ(lines[1], header);
  EXPECT_EQ(lines[1 + 47], header);
  const std::vector<std::string> first = nodeCounts(lines, 2);
  const std::vector<std::string> second = nodeCounts(lines, 2 + 47);
  EXPECT_EQ(first, second) << "the table and ordering statistics are cleared before each run";
  EXPECT_EQ(lines[44], "===========================");
  EXPECT_EQ(lines[45].rfind("Total time (ms) : ", 0), 0u);
  EXPECT_EQ(lines[46].rfind("Nodes searched  : ", 0), 0u);
  EXPECT_EQ(lines[47].rfind("Nodes/second    : ", 0), 0u);
  uint64_t sum = 0;
  for (const std::string& n : first) sum += std::stoull(n);
  EXPECT_EQ(lines[46], "Nodes searched  : " + std::to_string(sum));
  // No search output leaks into the run.
  EXPECT_EQ(r.output.find("bestmove"), std::string::npos);
  EXPECT_EQ(r.output.find("info depth"), std::string::npos);
}

// The bench signature: every change to search or evaluation behaviour moves
// these totals, so such a change updates them on purpose (and says
// "Bench: N" in its commit message, N the default total).
constexpr const char* BENCH_TOTAL_DEFAULT = "4404104";  // bench (16 MB, 1 thread, depth 13)
constexpr const char* BENCH_TOTAL_DEPTH_8 = "192932";   // bench 16 1 8

TEST(BenchE2E, SignatureIsUnchanged) {
  struct Case {
    const char* command;
    const char* total;
    bool heavy;  // too slow for the sanitizer build
  };
  const Case cases[] = {{"bench\n", BENCH_TOTAL_DEFAULT, true},
                        {"bench 16 1 8\n", BENCH_TOTAL_DEPTH_8, false},
                        // the weakening is for games, not for the signature
                        {"setoption name UCI_LimitStrength value true\nbench 16 1 8\n", BENCH_TOTAL_DEPTH_8, false}};
  for (const Case& c : cases) {
    if (c.heavy && sanitizedBuild()) continue;
    const RunResult r = runEngineWith(std::string(c.command) + "quit\n", {}, 300000);
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_NE(r.output.find(std::string("Nodes searched  : ") + c.total + "\r\n"), std::string::npos)
        << c.command << r.output.substr(r.output.size() > 200 ? r.output.size() - 200 : 0);
  }
}

// bench is a measurement, not a change of settings: the game, the options
// and the sizes in use are what they were before it.
TEST(BenchE2E, LeavesNoStateBehind) {
  const RunResult r = runEngineWith(
      "setoption name Hash value 8\nsetoption name Threads value 2\nisready\n"
      "position startpos moves e2e4\n"
      "bench 2 1 1\n"
      "isready\nsetoption name Hash value 8\nsetoption name Threads value 2\nisready\n"
      "perft 1\n"
      "position fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1 moves e1g1\n"
      "position fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1 moves e1h1\n"
      // A change not yet applied stays pending through the run.
      "setoption name Hash value 32\nbench 2 1 1\nisready\nquit\n",
      {}, 60000);
  ASSERT_EQ(r.exitCode, 0);
  // Everything but the position and summary lines of the two runs.
  std::vector<std::string> lines;
  for (const std::string& l : splitLines(r.output))
    if (!std::isdigit(static_cast<unsigned char>(l[0])) && l.find(" : ") == std::string::npos &&
        l.rfind("=====", 0) != 0)
      lines.push_back(l);
  const std::vector<std::string> expected = {
      "Tarq 2.00 x64",
      "info string hash set to 8 MB no large pages",
      "info string node 0 has threads 0 1",
      "readyok",
      "*** bench hash 2 threads 1 depth 1 ***",
      "info string hash set to 2 MB no large pages",
      "info string node 0 has threads 0",
      // Back to 8 MB and two threads at once; nothing is pending afterwards,
      // and setting the same values again changes nothing.
      "info string hash set to 8 MB no large pages",
      "info string node 0 has threads 0 1",
      "readyok",
      "readyok",
      // Chess960 is off again: castling is e1g1, not king-takes-rook.
      "error: illegal move e1h1",
      "*** bench hash 2 threads 1 depth 1 ***",
      "info string hash set to 2 MB no large pages",
      "info string node 0 has threads 0",
      "info string hash set to 8 MB no large pages",
      "info string node 0 has threads 0 1",
      "info string hash set to 32 MB no large pages",
      "readyok",
  };
  EXPECT_EQ(lines, expected) << r.output;
  // The game is the one before the run, Black to move.
  EXPECT_NE(r.output.find("e7e5 : 1\r\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Nodes searched  : 20\r\n"), std::string::npos) << r.output;
}

// The engine with its address space limited to 1 GB (by the shell that
// starts it), so that a table of many gigabytes is refused at once instead
// of being asked of a shared machine. The address sanitizer reserves far
// more than that up front, so the sanitizer build skips these.
RunResult runWithOneGigabyte(const std::string& input) {
  EngineProcess e({"-c", "ulimit -v 1048576 && exec \"$0\"", enginePath()}, "", "/bin/sh");
  e.send(input);
  e.closeInput();
  RunResult r;
  r.output = e.readToEnd(60000);
  r.exitCode = e.waitExit(60000);
  return r;
}

TEST(HashE2E, ATableTheSystemCannotGiveIsNotFatal) {
  if (sanitizedBuild()) GTEST_SKIP() << "the sanitizers need more address space";
  const RunResult r = runWithOneGigabyte(
      "setoption name Hash value 60000\nisready\n"
      "setoption name Hash value 300\nisready\nsetoption name Hash value 5000\nisready\n"
      "bench 999999 1 1\n"
      "position startpos\ngo depth 3\nwait\nquit\n");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("\r\ninfo string hash set to 16 MB no large pages (60000 MB cannot be had)\r\nreadyok\r\n"),
            std::string::npos)
      << r.output;
  // The size kept is the one that was there.
  EXPECT_NE(r.output.find("info string hash set to 300 MB no large pages\r\nreadyok\r\n"
                          "info string hash set to 300 MB no large pages (5000 MB cannot be had)\r\nreadyok\r\n"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("*** bench hash 131071 threads 1 depth 1 ***\r\n"
                          "info string hash set to 300 MB no large pages (131071 MB cannot be had)\r\n1:"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("bestmove "), std::string::npos) << r.output;
}

class TTFileE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tarq_tte2e_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    path = dir + "/t.bin";
  }
  void TearDown() override {
    std::remove(path.c_str());
    rmdir(dir.c_str());
  }
  std::string dir, path;
};

TEST_F(TTFileE2E, SaveThenLoadInALaterRun) {
  RunResult r = runEngineWith("setoption name TTFile value " + path +
                                  "\nposition startpos\ngo depth 6\nwait\nsetoption name TTSave\nquit\n",
                              {}, 60000);
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_NE(r.output.find("info string finished 16 MB of 16 MB\r\n"), std::string::npos) << r.output;
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 16777216);

  r = runEngineWith("setoption name Hash value 8\nisready\nsetoption name TTFile value " + path +
                        "\nsetoption name TTLoad\nisready\nquit\n",
                    {}, 60000);
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_NE(r.output.find("info string hash set to 16 MB no large pages\r\n"
                          "info string finished 16 MB of 16 MB\r\n"
                          "readyok\r\n"),
            std::string::npos)
      << r.output;
}

TEST_F(TTFileE2E, FileLargerThanTheMemoryThatCanBeHadIsNotLoaded) {
  if (sanitizedBuild()) GTEST_SKIP() << "the sanitizers need more address space";
  // Sparse: no disk space is used.
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(ftruncate(fileno(f), off_t(4096) << 20), 0);
  std::fclose(f);
  const RunResult r = runWithOneGigabyte("setoption name TTFile value " + path +
                                         "\nsetoption name TTLoad\nisready\ngo depth 2\nwait\nquit\n");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("info string path set to " + path +
                          "\r\ninfo string hash set to 16 MB no large pages (4096 MB cannot be had)\r\nreadyok\r\n"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(r.output.find("finished"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("bestmove "), std::string::npos) << r.output;
}

TEST_F(TTFileE2E, FunnySizeIsRefused) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(ftruncate(fileno(f), 1000000), 0);
  std::fclose(f);
  const RunResult r =
      runEngineWith("setoption name TTFile value " + path + "\nsetoption name TTLoad\nquit\n", {}, 30000);
  EXPECT_NE(r.output.find("error: ttfile has funny size 0x00000000000f4240\r\n"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace tarq_e2e
