#include "search/timeman.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "platform/platform.h"
#include "search/tunables.h"
#include "search/worker.h"

namespace tarq {

namespace {

// How much a move at this game ply matters relative to later ones: flat in
// the opening, falling off past the middle game.
double importance(int ply) {
  return std::pow(1.0 + std::exp((ply - 64.5) / 6.85), -0.171) + DBL_MIN;
}

int64_t budget(int64_t myTime, int movesToGo, int ply, double maxRatio, double stealRatio,
               uint32_t slowMover) {
  const double moveImportance = importance(ply) * slowMover / 100.0;
  double otherMoves = 0.0;
  for (int i = 1; i < movesToGo; ++i) otherMoves += importance(ply + 2 * i);
  const double ratio1 = maxRatio * moveImportance / (maxRatio * moveImportance + otherMoves);
  const double ratio2 = (moveImportance + stealRatio * otherMoves) / (moveImportance + otherMoves);
  return int64_t(double(myTime) * std::min(ratio1, ratio2));
}

}  // namespace

TimeBudget computeTimeBudget(const SearchLimits& limits, const SearchSettings& options, int us,
                             int gamePly) {
  // A GUI may report an overdrawn clock as a negative number; think as if
  // nothing were left rather than as if a huge time remained.
  const int64_t myTime = std::max<int64_t>(limits.time[us], 0);
  const int64_t myInc = std::max<int64_t>(limits.inc[us], 0);
  const int64_t overhead = options.moveOverhead;
  const int maxMTG = limits.movesToGo > 0 ? std::min(limits.movesToGo, 50) : 50;

  // This move is paid from the clock as it stands (the increment comes
  // after it): the overhead and a margin for our own stop stay on it.
  const int64_t payable = std::max<int64_t>(myTime - overhead - CLOCK_MARGIN, 0);

  // The minimum think time is only a floor while the clock can pay it move
  // after move: the increment, which comes back after every move, plus a
  // share of what is payable now. A short clock thinks less instead of
  // draining to zero, and with an increment it settles at about the
  // increment.
  const int64_t affordable = myInc + payable / std::min(maxMTG, MIN_THINK_HORIZON);
  const int64_t minThink = std::min<int64_t>(options.minThinkTime, affordable);

  int64_t optimum = std::max(myTime, minThink);
  int64_t maximum = optimum;

  // Plan for every number of moves up to the horizon and keep the tightest.
  for (int h = 1; h <= maxMTG; ++h) {
    int64_t hypMyTime = myTime + myInc * (h - 1) - overhead * (2 + std::min(h, 40));
    hypMyTime = std::max<int64_t>(hypMyTime, 0);
    optimum = std::min(optimum, minThink + budget(hypMyTime, h, gamePly, 1.0, 0.0, options.slowMover));
    maximum = std::min(maximum, minThink + budget(hypMyTime, h, gamePly, TM_MAX_RATIO / 10.0,
                                                  TM_STEAL_RATIO / 100.0, options.slowMover));
  }
  if (options.ponder) optimum += optimum / 4;

  optimum = std::min(optimum, payable);
  maximum = std::min(maximum, payable);
  return {uint64_t(optimum), uint64_t(maximum)};
}

void initTime(SearchContext& c, int us, int gamePly) {
  c.searchStart = c.limits.startTime;
  // Only a clock needs budgets. Working them out costs a few thousand pow
  // and exp calls, which is noticeable next to a search of a few thousand
  // nodes (self-play runs one per move).
  if (!c.limits.useTimeControl) {
    c.optimumTime = c.maximumTime = 0;
    return;
  }
  const TimeBudget t = computeTimeBudget(c.limits, c.settings, us, gamePly);
  c.optimumTime = t.optimum;
  c.maximumTime = t.maximum;
}

void checkTime(SearchContext& c) {
  // A ponder search may decide to stop (and wait) in the instant between
  // "ponderhit" looking at the wait flag and clearing the ponder mark; it
  // would then wait for a "stop" that never comes. Once pondering is over,
  // a search that had decided to stop ends here.
  if (!c.ponderMarked() && !c.limits.infinite && c.ponderWait.load()) {
    c.stop = true;
    if (c.wakeMain) c.wakeMain(c);
    return;
  }

  int64_t n = 100000;
  auto fromRemainingTime = [&](int64_t limit) {
    const int64_t remaining = limit - int64_t(millisecondsNow() - c.searchStart + 1);
    if (remaining < 0) return false;
    // 50 nodes per remaining millisecond keeps the overshoot small.
    if (remaining < (INT64_MAX - 40) / 50) n = std::min<int64_t>(n, 50 * remaining + 40);
    return true;
  };

  auto searchedNodes = [&c] {
    uint64_t searched = 1;
    for (int i = 0; i < c.workerCount; ++i)
      if (const Worker* w = c.workers[i])
        searched += std::atomic_ref<uint64_t>(const_cast<uint64_t&>(w->board.nodes)).load(std::memory_order_relaxed);
    return searched;
  };
  // False when the budget is spent; else the checks come often enough for
  // the budget to be passed by little (about a sixth of what is left).
  auto fromRemainingNodes = [&](uint64_t limit) {
    const uint64_t searched = searchedNodes();
    if (searched > limit) return false;
    const uint64_t remaining = limit - searched;
    const uint64_t sixth = uint64_t((unsigned __int128)remaining * 3074457345618258602ull >> 64);
    n = std::min<int64_t>(n, int64_t(std::min<uint64_t>(sixth, 100000)) + 40);
    return true;
  };

  // A weakened search ends at its node budget on any clock. Pondering and
  // infinite analysis must not end by themselves: they stop deepening at the
  // budget instead (iterativeDeepening) and wait.
  if (c.strengthNodes != 0 && !c.ponderMarked() && !c.limits.infinite && !fromRemainingNodes(c.strengthNodes)) {
    c.stop = true;
    return;
  }

  if (c.ponderMarked()) {
    // The clock does not run for us while pondering.
  } else if (c.limits.useTimeControl) {
    if (!fromRemainingTime(int64_t(c.maximumTime))) {
      c.stop = true;
      return;
    }
  } else if (c.limits.moveTime != 0) {
    if (!fromRemainingTime(int64_t(c.limits.moveTime))) {
      c.stop = true;
      return;
    }
  } else if (c.limits.nodes != 0) {
    if (!fromRemainingNodes(c.limits.nodes)) {
      c.stop = true;
      return;
    }
  }

  for (int i = 0; i < c.workerCount; ++i)
    if (Worker* w = c.workers[i]) w->resetCalls.store(int32_t(n), std::memory_order_relaxed);
}

void iterationTimeCheck(Worker& w, Value bestValue, int lastBestMoveDepth, double& timeReduction) {
  SearchContext& c = *w.ctx;
  if (!c.limits.useTimeControl || c.stop || c.ponderWait) return;
  const uint64_t elapsed = millisecondsNow() - c.searchStart;

  // Think longer after a fail low or a falling score.
  const int fallingEval =
      std::clamp(TM_FALLING_BASE + TM_FALLING_FAIL_LOW * int(w.failedLow) -
                     TM_FALLING_SCORE * (bestValue - w.previousScore),
                 TM_FALLING_MIN, TM_FALLING_MAX);

  // A best move that has held for many iterations needs less confirmation.
  timeReduction = 1.0;
  for (int k = 3; k <= 5; ++k)
    if (k * lastBestMoveDepth < w.rootDepth) timeReduction *= TM_STABLE_FACTOR / 100.0;

  const double instability =
      (1.0 + w.bestMoveChanges) * std::sqrt(w.previousTimeReduction) / timeReduction;

  if (w.rootMoveCount == 1 ||
      double(elapsed) * TM_OPTIMUM_DIVISOR > double(c.optimumTime) * instability * double(fallingEval)) {
    if (c.ponderMarked())
      c.ponderWait = true;
    else
      c.stop = true;
  }
}

}  // namespace tarq
