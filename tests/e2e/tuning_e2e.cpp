// The search's tunables through the real binary. In a tuning build
// (cmake -DTARQ_TUNING=ON) each is a spin option after the others, its name
// matched whole, and a value set moves the search, through the tables
// derived from it too; in the normal build the names are no options at all.
// The tuning build's bench signature is the normal one: CI runs
// BenchE2E.SignatureIsUnchanged against it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_process.h"
#include "search/tunables.h"

namespace tarq_e2e {
namespace {

#ifdef TARQ_TUNING

// The "Nodes searched" figures of the bench runs in the output, in order.
std::vector<std::string> benchTotals(const std::string& output) {
  const std::string label = "Nodes searched  : ";
  std::vector<std::string> totals;
  for (size_t at = output.find(label); at != std::string::npos; at = output.find(label, at + 1))
    totals.push_back(output.substr(at + label.size(), output.find("\r\n", at) - at - label.size()));
  return totals;
}

TEST(TuningE2E, EveryTunableIsASpinOptionAfterTheOthers) {
  std::string expected = "option name UCI_Elo type spin default 1500 min 1300 max 2850\r\n";
#define TUNABLE_LINE(name, def, lo, hi, step)                                                        \
  expected += std::string("option name " #name " type spin default ") + std::to_string(def) + " min " + \
              std::to_string(lo) + " max " + std::to_string(hi) + "\r\n";
  TARQ_TUNABLES(TUNABLE_LINE)
#undef TUNABLE_LINE
  expected += "uciok\r\n";
  const RunResult r = runEngineWith("uci\nquit\n");
  ASSERT_EQ(r.exitCode, 0);
  ASSERT_GE(r.output.size(), expected.size()) << r.output;
  EXPECT_EQ(r.output.substr(r.output.size() - expected.size()), expected);
}

const char* const BENCH = "bench 16 1 6\n";

TEST(TuningE2E, AValueMovesTheSearchAndTheDefaultBringsItBack) {
  // LMR_DIVISOR reaches the search only through the reduction table and
  // FMC_SCALE only through the move-count table: their totals move only if
  // the tables are rebuilt. The name is matched without case.
  struct Case {
    const char* name;
    const char* value;
    const char* sameAs;  // a value that must give the same total (clamping)
    const char* back;    // the default, written another way
  };
  const Case cases[] = {{"LMR_DIVISOR", "250", "250", "lmr_divisor value 195"},
                        {"FMC_SCALE", "100", "100", "Fmc_Scale value 74"},
                        {"RFP_MARGIN", "999999", "260", "RFP_MARGIN value 175"},
                        {"FUTILITY_MARGIN", "-7", "100", "futility_margin value 256"}};
  for (const Case& c : cases) {
    const std::string set = std::string("setoption name ") + c.name + " value ";
    const RunResult r = runEngineWith(std::string(BENCH) + set + c.value + "\n" + BENCH + set + c.sameAs + "\n" +
                                          BENCH + "setoption name " + c.back + "\n" + BENCH + "quit\n",
                                      {}, 120000);
    ASSERT_EQ(r.exitCode, 0);
    const std::vector<std::string> t = benchTotals(r.output);
    ASSERT_EQ(t.size(), 4u) << r.output;
    EXPECT_NE(t[1], t[0]) << c.name;
    EXPECT_EQ(t[2], t[1]) << c.name << ": " << c.value << " is " << c.sameAs;
    EXPECT_EQ(t[3], t[0]) << c.name;
    EXPECT_EQ(r.output.find("error"), std::string::npos) << r.output;
  }
}

TEST(TuningE2E, OnlyTheWholeNameAndAWholeNumberCount) {
  struct Case {
    const char* command;
    const char* answer;
  };
  const Case cases[] = {
      {"setoption name LMR_DIVISO value 250\n", "error: unknown option LMR\r\n"},
      {"setoption name LMR_DIVISORS value 250\n", "error: unknown option LMR\r\n"},
      {"setoption name LMR_DIVISOR value 250x\n", "error: bad value 250x\r\n"},
      {"setoption name LMR_DIVISOR value\n", "error: bad value \r\n"},
      {"setoption name LMR_DIVISOR\n", "error: setoption has no value\r\n"},
  };
  std::string input = BENCH, expected;
  for (const Case& c : cases) {
    input += c.command;
    expected += c.answer;
  }
  const RunResult r = runEngineWith(input + BENCH + "quit\n", {}, 120000);
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_NE(r.output.find(expected), std::string::npos) << r.output;
  const std::vector<std::string> t = benchTotals(r.output);
  ASSERT_EQ(t.size(), 2u) << r.output;
  EXPECT_EQ(t[1], t[0]) << "a refused setoption changed the search";
}

#else

TEST(TuningE2E, TheNormalBuildHasNoTunableOptions) {
  const RunResult r = runEngineWith("uci\nsetoption name LMR_DIVISOR value 250\nquit\n");
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output.find("LMR_DIVISOR"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("uciok\r\nerror: unknown option LMR\r\n"), std::string::npos) << r.output;
}

#endif

}  // namespace
}  // namespace tarq_e2e
