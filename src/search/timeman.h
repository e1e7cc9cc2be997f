// Time management. At "go" initTime computes an optimum time, against which
// the main worker decides after each iteration whether to start another,
// and a maximum time that a node countdown enforces inside the search
// (together with a fixed move time and a node limit). All times are
// milliseconds of the monotonic clock.
//
// The clock and budgets live in the search's context. Thread safety: the
// budgets are written (initTime, from prepareSearch) before any worker of
// the context starts and only read afterwards; checkTime may run on any
// worker of the context and on the command-loop thread ("ponderhit").
#pragma once

#include <cstdint>

#include "search/context.h"
#include "search/worker.h"

namespace tarq {

struct TimeBudget {
  uint64_t optimum;
  uint64_t maximum;
};
// Moves over which a short clock must still afford the minimum think time.
constexpr int MIN_THINK_HORIZON = 20;
// Milliseconds a move leaves on the clock beyond the overhead: the search
// overshoots its maximum a little before "bestmove" is out.
constexpr int64_t CLOCK_MARGIN = 10;

// The budget formula on its own; negative clock values count as 0. Neither
// budget exceeds the clock less the overhead and CLOCK_MARGIN.
TimeBudget computeTimeBudget(const SearchLimits& limits, const SearchSettings& settings, int us,
                             int gamePly);

// Copies the start time and the budgets into the context.
void initTime(SearchContext& c, int us, int gamePly);

// Stops the search when a limit has passed, otherwise hands every worker of
// the context a fresh countdown sized to what remains. Also ends (and wakes)
// a former ponder search that had already decided to stop when "ponderhit"
// came.
void checkTime(SearchContext& c);

// First step of every main-search node.
inline void nodeCountdown(Worker& w) {
  int32_t r = w.resetCalls.load(std::memory_order_relaxed);
  if (r != 0) {
    w.callsCnt = r;
    w.resetCalls.store(0, std::memory_order_relaxed);
  }
  if (--w.callsCnt < 0) checkTime(*w.ctx);
}

// End-of-iteration rule of the main worker.
void iterationTimeCheck(Worker& w, Value bestValue, int lastBestMoveDepth, double& timeReduction);

}  // namespace tarq
