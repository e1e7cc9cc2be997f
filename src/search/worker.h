// One search thread: everything its search touches (the context it searches
// under, board with state stack, root moves, ordering tables, move buffer,
// evaluation hash tables), and for a worker of the thread pool its
// operating-system thread with the lock and events the pool uses to start,
// wake and wait for it (null for a session's worker, which runs on its
// caller's thread).
//
// Lifecycle in the pool: created once by createWorker and then idle
// (waiting on startEvent) between searches; startWorker sets `searching` and
// wakes it; it signals idleEvent when it is idle again. Worker 0 is the main
// worker, which runs the pool's main search; the others run
// iterativeDeepening.
//
// Thread safety: `searching` and `exit` are written only under `lock`. The
// board, tables and search fields belong to the worker's own thread while it
// searches and to the command-loop thread while it is idle. Exceptions:
// `resetCalls` (written by whichever thread runs checkTime) and the node and
// tablebase-hit counters (read by others without locking; a stale sum is
// fine). `continuationHistory` is shared by the workers of a node group, see
// search/history.h.
#pragma once

#include <atomic>
#include <cstdint>

#include "board/board.h"
#include "platform/platform.h"
#include "search/context.h"
#include "search/history.h"
#include "search/rootmove.h"
#include "search/stack.h"

namespace tarq {

// Capacity of the move lists of the tablebase prober's capture recursion
// (a node's own list lives in its move picker): room for a full list per ply
// of any line it may follow.
constexpr int MOVE_BUFFER_ENTRIES = (MAX_PLY + 64) * MAX_MOVES;

struct Worker {
  Lock* lock = nullptr;
  Event* startEvent = nullptr;
  Event* idleEvent = nullptr;
  Thread* thread = nullptr;
  int node = -1;  // NUMA node the worker lives on, -1 = unbound

  SearchContext* ctx = nullptr;  // the search this worker runs under
  // The flag the search unwinds on: ctx->stop, except during the main
  // worker's first iteration (see iterativeDeepening).
  const std::atomic<bool>* stopFlag = nullptr;

  // ---- search fields ----
  double bestMoveChanges = 0.0;
  double previousTimeReduction = 1.0;  // main worker only
  int32_t nmpPly = 0;
  int32_t nmpOdd = 0;
  uint32_t pvIndex = 0;
  int32_t previousScore = VALUE_INFINITE;  // main worker only
  int32_t completedDepth = 0;
  int32_t callsCnt = 0;                  // node countdown to the next checkTime
  std::atomic<int32_t> resetCalls{0};    // new countdown, 0 = none

  bool searching = false;  // under lock
  bool exit = false;       // under lock

  bool failedLow = false;  // main worker only
  uint8_t selDepth = 0;

  // Nodes are counted by doMove in board.nodes.
  uint64_t tbHits = 0;
  uint32_t index = 0;
  int32_t rootDepth = 0;

  Board board;

  RootMove* rootMoves = nullptr;  // MAX_ROOT_MOVES records
  int32_t rootMoveCount = 0;
  HistoryBlock* history = nullptr;
  ScoredMove* moveBuffer = nullptr;                   // MOVE_BUFFER_ENTRIES
  ContinuationHistory* continuationHistory = nullptr;  // shared within the node group

  StackEntry stack[STACK_ENTRIES];  // the root's record at stack + STACK_BELOW_ROOT

  Worker() = default;
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
};

}  // namespace tarq
