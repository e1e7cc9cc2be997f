// Time budgets computed at "go": exact figures for representative clocks.
#include <gtest/gtest.h>

#include "search/timeman.h"

namespace tarq {
namespace {

struct BudgetCase {
  const char* name;
  int32_t time, inc, movesToGo, gamePly;
  bool ponder;
  uint64_t optimum, maximum;
};

TEST(TimeBudget, ExactCases) {
  const BudgetCase cases[] = {
      {"one minute, sudden death", 60000, 0, 0, 0, false, 1159, 7432},
      {"one minute plus increment at ply 20", 60000, 1000, 0, 20, false, 2473, 15540},
      {"last move before the control", 10000, 0, 1, 0, false, 9930, 9930},
      {"overhead exceeds the clock", 1000, 0, 0, 0, false, 20, 20},
      {"ponder grows only the optimum", 60000, 0, 0, 0, true, 1448, 7432},
      {"empty clock", 0, 0, 0, 0, false, 20, 20},
      {"ten moves to go, late middle game", 5000, 100, 10, 40, false, 501, 2221},
      {"long control at ply 80", 300000, 2000, 40, 80, false, 17769, 99936},
      // An overdrawn clock from the GUI counts as empty, not as a huge time.
      {"negative clock", -500, 0, 0, 0, false, 20, 20},
      {"negative increment", 60000, -1000, 0, 0, false, 1159, 7432},
      {"negative moves to go is none", 60000, 0, -3, 0, false, 1159, 7432},
  };
  for (const BudgetCase& c : cases) {
    SCOPED_TRACE(c.name);
    SearchLimits limits;
    limits.time[BLACK] = c.time;  // the side to move's clock is the one used
    limits.inc[BLACK] = c.inc;
    limits.time[WHITE] = 1;
    limits.movesToGo = c.movesToGo;
    SearchSettings options;
    options.ponder = c.ponder;
    const TimeBudget b = computeTimeBudget(limits, options, BLACK, c.gamePly);
    EXPECT_EQ(b.optimum, c.optimum);
    EXPECT_EQ(b.maximum, c.maximum);
  }
}

TEST(TimeBudget, OptionsShiftTheBudget) {
  SearchLimits limits;
  limits.time[WHITE] = 10000;
  limits.movesToGo = 1;
  SearchSettings options;
  options.moveOverhead = 100;
  options.minThinkTime = 50;
  // The last move before the control may use the clock minus the overhead
  // of three moves, plus the minimum think time.
  const TimeBudget b = computeTimeBudget(limits, options, WHITE, 0);
  EXPECT_EQ(b.optimum, 50u + 10000u - 300u);
  EXPECT_EQ(b.maximum, b.optimum);
}

}  // namespace
}  // namespace tarq
