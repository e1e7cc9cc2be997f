// Time budgets computed at "go": exact figures for representative clocks.
#include <gtest/gtest.h>

#include <algorithm>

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
      // A short clock: the minimum think time gives way, and nothing is
      // spent that the clock less the overhead and margin cannot pay.
      {"empty clock", 0, 0, 0, 0, false, 0, 0},
      {"short clock, sudden death", 200, 0, 0, 0, false, 8, 8},
      {"short clock with increment", 100, 10, 0, 60, false, 13, 13},
      {"clock within overhead and margin", 35, 10, 0, 60, false, 0, 0},
      {"last move before the control on a short clock", 60, 0, 1, 0, false, 20, 20},
      {"ten moves to go, late middle game", 5000, 100, 10, 40, false, 501, 2221},
      {"long control at ply 80", 300000, 2000, 40, 80, false, 17769, 99936},
      // An overdrawn clock from the GUI counts as empty, not as a huge time.
      {"negative clock", -500, 0, 0, 0, false, 0, 0},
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

// Long games on simulated clocks. Every move takes the whole maximum, the
// most the search may use, plus a lag outside the search; the increment
// comes after the move and a control's time when its moves are played.
struct ClockGame {
  const char* name;
  int32_t base, inc, movesToGo;
};

void playOnTheClock(const ClockGame& g) {
  constexpr int64_t LAG = 3;  // below every increment here, far below the overhead
  constexpr int MOVES = 400;
  const SearchSettings settings;
  int64_t clock = g.base;
  int64_t lateSpent = 0, lateLowest = clock;
  int toGo = g.movesToGo;
  for (int move = 0; move < MOVES; ++move) {
    SearchLimits limits;
    limits.time[WHITE] = int32_t(clock);
    limits.inc[WHITE] = g.inc;
    limits.movesToGo = toGo;
    const int64_t spent = int64_t(computeTimeBudget(limits, settings, WHITE, 2 * move).maximum) + LAG;
    clock -= spent;
    ASSERT_GT(clock, 0) << "flag fell at move " << move;
    clock += g.inc;
    if (g.movesToGo && --toGo == 0) {
      clock += g.base;
      toGo = g.movesToGo;
    }
    if (move >= MOVES - 100) {
      lateSpent += spent;
      lateLowest = std::min(lateLowest, clock);
    }
  }
  // With an increment the clock settles instead of draining: late in the
  // game a move costs no more than the increment brings, and the clock
  // keeps the overhead in reserve.
  if (g.inc > 0 && g.movesToGo == 0) {
    EXPECT_LE(lateSpent, 100 * g.inc);
    EXPECT_GE(lateLowest, int64_t(settings.moveOverhead));
  }
}

TEST(TimeBudget, LongGamesAtBulletSpeedNeverRunOutOfTime) {
  const ClockGame games[] = {
      {"1 s + 10 ms", 1000, 10, 0},
      {"0.5 s + 5 ms", 500, 5, 0},
      {"40 moves in 1 s", 1000, 0, 40},
      {"40 moves in 0.5 s", 500, 0, 40},
      {"20 moves in 0.5 s + 5 ms", 500, 5, 20},
      {"10 s + 100 ms", 10000, 100, 0},
  };
  for (const ClockGame& g : games) {
    SCOPED_TRACE(g.name);
    playOnTheClock(g);
  }
}

}  // namespace
}  // namespace tarq
