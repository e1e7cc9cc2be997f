// Tablebases through the real engine: the count messages of "SyzygyPath",
// and a search that keeps the tables' result and reports tablebase hits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine_process.h"

namespace tarq_e2e {
namespace {

std::string syzygyDir() { return std::string(TARQ_SHARED_DIR) + "/syzygy"; }

class TablebaseE2E : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(syzygyDir() + "/KQvK.rtbw"))
      GTEST_SKIP() << "no tablebase files in " << syzygyDir();
    engine.readUntil(START_LINE);
  }
  void TearDown() override {
    engine.send("quit\n");
    engine.waitExit();
  }

  // Output of "setoption name SyzygyPath value <value>" up to "readyok".
  std::string setPath(const std::string& value) {
    engine.send("setoption name SyzygyPath value " + value + "\nisready\n");
    std::string out = engine.readUntil("readyok\r\n");
    return out.substr(0, out.size() - 9);
  }

  static std::string bestMove(const std::string& out) {
    size_t at = out.rfind("bestmove ");
    if (at == std::string::npos) return "";
    size_t end = out.find_first_of(" \r", at + 9);
    return out.substr(at + 9, end == std::string::npos ? std::string::npos : end - at - 9);
  }

  // The number after the last "tbhits ", or -1.
  static long long lastTbHits(const std::string& out) {
    size_t at = out.rfind("tbhits ");
    if (at == std::string::npos) return -1;
    return std::atoll(out.c_str() + at + 7);
  }

  EngineProcess engine;
};

TEST_F(TablebaseE2E, CountMessages) {
  const std::string dir = syzygyDir();
  EXPECT_EQ(setPath(dir), "info string found 40 tablebases in \"" + dir +
                              "\"\r\ninfo string found 40 of 510 tablebases\r\n");
  // The same directory twice: every table is counted for the first only.
  EXPECT_EQ(setPath(dir + "; " + dir), "info string found 40 tablebases in \"" + dir +
                                           "\"\r\ninfo string found 0 tablebases in \"" + dir +
                                           "\"\r\ninfo string found 40 of 510 tablebases\r\n");
  EXPECT_EQ(setPath("<empty>"), "info string found 0 of 0 tablebases\r\n");
  // Blanks after the path are no part of it.
  EXPECT_EQ(setPath(dir + "  "), "info string found 40 tablebases in \"" + dir +
                                     "\"\r\ninfo string found 40 of 510 tablebases\r\n");
}

TEST_F(TablebaseE2E, SearchKeepsTheTableResult) {
  setPath(syzygyDir());
  struct Case {
    const char* fen;
    std::vector<std::string> allowed;  // empty: any move but the forbidden ones
    std::vector<std::string> forbidden;
  };
  const Case cases[] = {
      // Only Kxe4 holds the draw.
      {"8/8/8/3K4/4pp2/2k5/8/8 w - - 0 6", {"d5e4"}, {}},
      // Winning; these four queen moves throw the win away.
      {"8/2Q5/5k2/8/6K1/8/8/3N4 w - - 0 34", {}, {"c7e5", "c7e7", "c7f7", "c7g7"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fen);
    engine.send(std::string("position fen ") + c.fen + "\ngo depth 10\n");
    std::string out = engine.readUntil("bestmove");
    out += engine.readUntil("\r\n");
    const std::string best = bestMove(out);
    ASSERT_FALSE(best.empty()) << out;
    if (!c.allowed.empty()) {
      EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), best), c.allowed.end()) << best;
    }
    EXPECT_EQ(std::find(c.forbidden.begin(), c.forbidden.end(), best), c.forbidden.end()) << best;
    // The root ranking alone counts as tablebase hits.
    EXPECT_GT(lastTbHits(out), 0) << out;
  }
}

// With the root out of the tables the search itself probes once it reaches
// positions with few enough pieces; with helpers too, whose hits the main
// thread sums while they count (a race ThreadSanitizer sees if the counter
// is written plainly).
TEST_F(TablebaseE2E, SearchProbesInsideTheTree) {
  setPath(syzygyDir());
  for (const char* threads : {"1", "2"}) {
    SCOPED_TRACE(threads);
    // KQRvKR plus a pawn: five-piece tables are reached by capturing the pawn.
    engine.send(std::string("setoption name Threads value ") + threads +
                "\nposition fen 8/8/3k4/8/3p4/3Q4/1R6/K5r1 w - - 0 1\ngo depth 10\n");
    std::string out = engine.readUntil("bestmove");
    out += engine.readUntil("\r\n");
    EXPECT_GT(lastTbHits(out), 0) << out;
  }
}

}  // namespace
}  // namespace tarq_e2e
