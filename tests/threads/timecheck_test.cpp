// The checks that end a search in time: the periodic checkTime with the
// countdown it hands to every worker, the node countdown itself, and the
// main worker's decision after an iteration whether to start another.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "search/search_env.h"
#include "search/timeman.h"

namespace tarq {
namespace {

constexpr int32_t UNTOUCHED = 7;  // a resetCalls value checkTime never writes

class TimeCheck : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    startEngineTables();
    Options.threads = 3;
    testing::internal::CaptureStdout();
    setThreadCount(Options.threads);
    testing::internal::GetCapturedStdout();
  }
  static void TearDownTestSuite() {
    Options.threads = 1;
    testing::internal::CaptureStdout();
    setThreadCount(Options.threads);
    testing::internal::GetCapturedStdout();
    PoolContext.limits = SearchLimits{};
    PoolContext.stop = false;
    PoolContext.ponderWait = false;
    stopEngineTables();
  }
  void SetUp() override {
    ASSERT_EQ(workerCount(), 3);
    PoolContext.limits = SearchLimits{};
    PoolContext.stop = false;
    PoolContext.ponderWait = false;
    for (int i = 0; i < workerCount(); ++i) {
      workerAt(i)->board.nodes = 0;
      workerAt(i)->resetCalls = UNTOUCHED;
    }
  }
  void TearDown() override {
    for (int i = 0; i < workerCount(); ++i) workerAt(i)->resetCalls = 0;
  }

  // Every worker got the same new countdown; returns it.
  static int32_t handedCountdown() {
    const int32_t n = workerAt(0)->resetCalls;
    for (int i = 1; i < workerCount(); ++i) EXPECT_EQ(workerAt(i)->resetCalls, n) << "worker " << i;
    return n;
  }
};

TEST_F(TimeCheck, NodeLimitCountdownIsASixthOfWhatRemains) {
  struct Case {
    uint64_t limit;
    uint64_t searched[3];  // per worker: the limit counts all of them
    bool stops;
    int32_t countdown;
  } cases[] = {
      {20000, {0, 0, 0}, false, 19999 / 6 + 40},
      {20000, {5000, 3000, 2000}, false, 9999 / 6 + 40},
      {20000, {19999, 0, 0}, false, 40},     // nothing left but the +40
      {20000, {10000, 10000, 0}, true, 0},  // reached: one more node is too many
      {20000, {30000, 0, 0}, true, 0},
      {600241, {0, 0, 0}, false, 100000},  // a sixth of 600240 is exactly 100040: capped
      {1000000000000ull, {1, 2, 3}, false, 100000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "limit " << c.limit << " searched " << c.searched[0] << "+"
                                    << c.searched[1] << "+" << c.searched[2]);
    SetUp();
    PoolContext.limits.nodes = c.limit;
    for (int i = 0; i < 3; ++i) workerAt(i)->board.nodes = c.searched[i];
    checkTime(PoolContext);
    EXPECT_EQ(PoolContext.stop.load(), c.stops);
    if (c.stops)
      EXPECT_EQ(handedCountdown(), UNTOUCHED) << "a stop hands out no countdown";
    else
      EXPECT_EQ(handedCountdown(), c.countdown);
  }
}

TEST_F(TimeCheck, ClockCountdownAllowsFiftyNodesPerMillisecond) {
  // Maximum time with the clock in use, else the fixed move time.
  struct Case {
    const char* name;
    bool useTimeControl;
    uint64_t maximum;
    int32_t moveTime;
    uint64_t elapsed;
    bool stops;
    int64_t remaining;  // -> 50 * remaining + 40, capped at 100000
  } cases[] = {
      {"clock, 500 ms left", true, 1000, 0, 500, false, 499},
      {"clock, 9 ms left", true, 1000, 0, 990, false, 9},
      {"clock, 3000 ms left: capped", true, 4000, 0, 1000, false, 2999},
      {"clock, passed", true, 1000, 0, 1500, true, 0},
      {"clock wins over the move time", true, 1000, 50, 500, false, 499},
      {"move time, 100 ms left", false, 0, 300, 200, false, 99},
      {"move time, passed", false, 0, 300, 400, true, 0},
      {"no limit at all", false, 0, 0, 100000, false, 100000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    PoolContext.limits.useTimeControl = c.useTimeControl;
    PoolContext.limits.moveTime = c.moveTime;
    PoolContext.maximumTime = c.maximum;
    PoolContext.searchStart = millisecondsNow() - c.elapsed;
    checkTime(PoolContext);
    EXPECT_EQ(PoolContext.stop.load(), c.stops);
    if (c.stops) {
      EXPECT_EQ(handedCountdown(), UNTOUCHED);
      continue;
    }
    // The clock may tick between setting the start and the check.
    const int64_t n = handedCountdown();
    const int64_t expected = std::min<int64_t>(100000, 50 * c.remaining + 40);
    EXPECT_LE(n, expected);
    EXPECT_GE(n, std::min<int64_t>(100000, 50 * (c.remaining - 20) + 40));
  }
}

TEST_F(TimeCheck, HugeBudgetDoesNotOverflowTheCountdown) {
  PoolContext.limits.useTimeControl = true;
  PoolContext.maximumTime = uint64_t(1) << 62;  // 50 times this overflows 64 bits
  PoolContext.searchStart = millisecondsNow();
  checkTime(PoolContext);
  EXPECT_FALSE(PoolContext.stop.load());
  EXPECT_EQ(handedCountdown(), 100000);
}

TEST_F(TimeCheck, PonderingSuspendsTheClockAndPonderhitResumesIt) {
  PoolContext.limits.useTimeControl = true;
  PoolContext.limits.ponder = true;
  PoolContext.maximumTime = 100;
  PoolContext.searchStart = millisecondsNow() - 5000;  // long past the budget
  checkTime(PoolContext);
  EXPECT_FALSE(PoolContext.stop.load()) << "the clock does not run while pondering";
  EXPECT_EQ(handedCountdown(), 100000);

  // "ponderhit": the same check on our own clock, now long overdue.
  PoolContext.limits.ponder = false;
  checkTime(PoolContext);
  EXPECT_TRUE(PoolContext.stop.load());
}

TEST_F(TimeCheck, PonderSearchThatDecidedToStopEndsWhenPonderingEnds) {
  // The main worker set the wait flag just before "ponderhit" cleared the
  // ponder mark: the check that "ponderhit" runs must end the search, or it
  // would wait for a "stop" no GUI sends.
  PoolContext.limits.useTimeControl = true;
  PoolContext.maximumTime = 1000000;
  PoolContext.searchStart = millisecondsNow();
  PoolContext.ponderWait = true;
  checkTime(PoolContext);
  EXPECT_TRUE(PoolContext.stop.load());

  // Still pondering, or analysing without limit: the wait goes on.
  for (bool infinite : {false, true}) {
    SetUp();
    PoolContext.limits.ponder = !infinite;
    PoolContext.limits.infinite = infinite;
    PoolContext.ponderWait = true;
    checkTime(PoolContext);
    EXPECT_FALSE(PoolContext.stop.load()) << (infinite ? "infinite" : "ponder");
  }
}

TEST_F(TimeCheck, NodeCountdownTakesTheNewValueThenChecksBelowZero) {
  Worker& w = *workerAt(2);
  PoolContext.limits.nodes = 1000;
  w.resetCalls = 2;
  w.callsCnt = 99;
  nodeCountdown(w);  // takes 2, counts 1
  EXPECT_EQ(w.callsCnt, 1);
  EXPECT_EQ(w.resetCalls, 0);
  nodeCountdown(w);
  EXPECT_EQ(w.callsCnt, 0);
  EXPECT_EQ(workerAt(0)->resetCalls, UNTOUCHED) << "no check yet";
  nodeCountdown(w);  // below zero: this worker checks for all
  EXPECT_EQ(handedCountdown(), 999 / 6 + 40);
  EXPECT_FALSE(PoolContext.stop.load());
}

class IterationCheck : public TimeCheck {
 protected:
  void SetUp() override {
    TimeCheck::SetUp();
    PoolContext.limits.useTimeControl = true;
    PoolContext.optimumTime = 1000;
    Worker& w = mainWorker();
    w.failedLow = false;
    w.previousScore = 50;
    w.bestMoveChanges = 0.0;
    w.previousTimeReduction = 1.0;
    w.rootDepth = 10;
    w.rootMoveCount = 20;
  }
  void TearDown() override {
    mainWorker().previousScore = VALUE_INFINITE;
    TimeCheck::TearDown();
  }
  // Runs the check as if `elapsed` ms had passed; true when it stopped.
  static bool stopsAfter(uint64_t elapsed, Value bestValue, int lastBestMoveDepth = 10) {
    PoolContext.stop = false;
    PoolContext.searchStart = millisecondsNow() - elapsed;
    double timeReduction = -1.0;
    iterationTimeCheck(mainWorker(), bestValue, lastBestMoveDepth, timeReduction);
    return PoolContext.stop.load();
  }
};

TEST_F(IterationCheck, ThresholdFollowsFallingEvalInstabilityAndTimeReduction) {
  // Stop when elapsed * 581 > optimum * instability * fallingEval; with a
  // steady score fallingEval is 306, so the threshold is 526.7 ms of 1000.
  struct Case {
    const char* name;
    bool failedLow;
    Value bestValue;  // previousScore is 50
    double bestMoveChanges, previousTimeReduction;
    int rootDepth, lastBestMoveDepth;
    double threshold;  // ms
  } cases[] = {
      {"steady", false, 50, 0, 1, 10, 10, 306000 / 581.0},
      {"failed low counts 119", true, 50, 0, 1, 10, 10, 425000 / 581.0},
      {"score fell 20", false, 30, 0, 1, 10, 10, 426000 / 581.0},
      {"score fell far: clamped at 832", false, -500, 0, 1, 10, 10, 832000 / 581.0},
      {"score rose far: clamped at 246", false, 500, 0, 1, 10, 10, 246000 / 581.0},
      {"one best-move change doubles", false, 50, 1.0, 1, 10, 10, 612000 / 581.0},
      {"previous reduction 4 doubles", false, 50, 0, 4.0, 10, 10, 612000 / 581.0},
      {"best move stable since depth 3 of 10", false, 50, 0, 1, 10, 3, 306000 / 581.0 / 1.25},
      {"best move stable since depth 3 of 13", false, 50, 0, 1, 13, 3, 306000 / 581.0 / 1.5625},
      {"best move stable since depth 3 of 20", false, 50, 0, 1, 20, 3, 306000 / 581.0 / 1.953125},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Worker& w = mainWorker();
    w.failedLow = c.failedLow;
    w.bestMoveChanges = c.bestMoveChanges;
    w.previousTimeReduction = c.previousTimeReduction;
    w.rootDepth = c.rootDepth;
    // 40 ms either side leaves room for a slow clock read.
    EXPECT_FALSE(stopsAfter(uint64_t(c.threshold - 40), c.bestValue, c.lastBestMoveDepth));
    EXPECT_TRUE(stopsAfter(uint64_t(c.threshold + 40), c.bestValue, c.lastBestMoveDepth));
  }
}

TEST_F(IterationCheck, TimeReductionIsReported) {
  struct {
    int rootDepth, lastBestMoveDepth;
    double expected;
  } cases[] = {{10, 10, 1.0}, {10, 3, 1.25}, {13, 3, 1.5625}, {16, 3, 1.953125}, {16, 4, 1.25}, {21, 4, 1.953125}, {20, 4, 1.5625}};
  for (const auto& c : cases) {
    SetUp();
    mainWorker().rootDepth = c.rootDepth;
    PoolContext.searchStart = millisecondsNow();
    double timeReduction = 0;
    iterationTimeCheck(mainWorker(), 50, c.lastBestMoveDepth, timeReduction);
    EXPECT_DOUBLE_EQ(timeReduction, c.expected) << c.rootDepth << " " << c.lastBestMoveDepth;
  }
}

TEST_F(IterationCheck, SingleMoveAndPonderingAndOtherLimits) {
  mainWorker().rootMoveCount = 1;
  EXPECT_TRUE(stopsAfter(0, 50)) << "one legal move needs no more thought";

  // While pondering the decision only raises the wait flag.
  PoolContext.limits.ponder = true;
  EXPECT_FALSE(stopsAfter(0, 50));
  EXPECT_TRUE(PoolContext.ponderWait.load());

  // Once the flag is up (or without the clock) the check does nothing.
  PoolContext.limits.ponder = false;
  EXPECT_FALSE(stopsAfter(5000, 50));
  PoolContext.ponderWait = false;
  PoolContext.limits.useTimeControl = false;
  EXPECT_FALSE(stopsAfter(5000, 50)) << "fixed depth, nodes or infinite: no clock rule";
}

}  // namespace
}  // namespace tarq
