#include "threads/pool.h"

#include <algorithm>
#include <new>

#include "board/movegen.h"
#include "eval/material.h"
#include "eval/pawns.h"
#include "io/format.h"
#include "nnue/accumulator.h"
#include "search/search.h"
#include "search/tbroot.h"
#include "threads/numa.h"
#include "tt/tt.h"

namespace tarq {

namespace {

Worker* Pool[MAX_THREADS] = {};
int PoolCount = 0;

void wakePoolMain(SearchContext&) {
  if (Pool[0]) wakeWorker(*Pool[0]);
}

void setPoolCount(int n) {
  PoolCount = n;
  PoolContext.workerCount = n;
}

// Body of worker 0 for one "go": the main worker's steps of the search with
// the helpers started and stopped around its own iterations.
char* mainSearch(Worker& w) {
  SearchContext& c = *w.ctx;
  const MainStart s = startMainSearch(w);
  if (s.ended) return outputBuffer();
  if (s.search) {
    for (int i = 1; i < c.workerCount; ++i)
      if (Worker* helper = c.workers[i]) startWorker(*helper);
    iterativeDeepening(w);
  }

  // Pondering and infinite analysis must not answer before the GUI says so.
  if (!c.stop.load() && (c.ponderMarked() || c.limits.infinite)) {
    c.ponderWait = true;
    waitForFlag(w, c.stop);
  }

  c.stop = true;
  for (int i = 1; i < c.workerCount; ++i)
    if (Worker* helper = c.workers[i]) waitIdle(*helper);
  return finishMainSearch(w, s.book);
}

// Body of every worker thread: sleep until started, search, repeat.
void idleLoop(void* arg) {
  Worker& w = *static_cast<Worker*>(arg);
  const char* const result = outputBuffer();
  const char* resultEnd = result;
  while (true) {
    lock(w.lock);
    // "bestmove" goes out under the lock that guards `searching`: whoever
    // asks whether this worker searches sees both or neither, so a command
    // sent the moment "bestmove" arrives finds the engine idle.
    if (resultEnd != result) emitOutput(result, resultEnd);
    resultEnd = result;
    w.searching = false;
    while (!w.exit) {
      signalEvent(w.idleEvent);
      waitUnlocked(w.startEvent, w.lock);
      // A wake without `searching` (wakeWorker) only re-announces idleness.
      if (w.searching) break;
    }
    const bool exiting = w.exit;
    unlock(w.lock);
    if (exiting) return;
    if (w.index == 0)
      resultEnd = mainSearch(w);
    else
      iterativeDeepening(w);
  }
}

template <typename T>
T* allocateArray(size_t count, int node) {
  return static_cast<T*>(allocateOnNode(sizeof(T) * count, node));
}

}  // namespace

SearchContext PoolContext;

int workerCount() { return PoolCount; }
Worker& mainWorker() { return *Pool[0]; }
Worker* workerAt(int i) { return i >= 0 && i < MAX_THREADS ? Pool[i] : nullptr; }

void createWorker(int i) {
  NodeRecord& nodeRec = nodeOfWorker(i);
  const int node = allocationNode(nodeRec);

  Worker* w = new (allocateOnNode(sizeof(Worker), node)) Worker();
  Pool[i] = w;
  w->index = uint32_t(i);
  w->node = node;
  w->ctx = &PoolContext;
  w->lock = createLock();
  w->startEvent = createEvent();
  w->idleEvent = createEvent();

  w->rootMoves = allocateArray<RootMove>(MAX_ROOT_MOVES, node);
  w->history = allocateArray<HistoryBlock>(1, node);
  w->board.pawnTable = allocateArray<PawnEntry>(PAWN_TABLE_ENTRIES, node);
  w->board.materialTable = allocateArray<MaterialEntry>(MATERIAL_TABLE_ENTRIES, node);
  allocateAccumulators(w->board, node);
  w->board.contempt = &PoolContext.contempt;
  w->moveBuffer = allocateArray<ScoredMove>(MOVE_BUFFER_ENTRIES, node);

  // One ContinuationHistory per node group, allocated by the group's first
  // worker on its node. Its sentinel is set at once, so that a worker added
  // after the last clear does not score through a zero sentinel.
  NodeRecord* leader = nodeRec.leader ? nodeRec.leader : &nodeRec;
  if (!leader->groupTable) {
    leader->groupTable = allocateArray<ContinuationHistory>(1, node);
    clearContinuationHistory(leader->groupTable);
  }
  w->continuationHistory = leader->groupTable;

  // The thread announces itself idle before createWorker returns.
  lock(w->lock);
  w->searching = true;
  w->thread = createThread(idleLoop, w, bindCpus(nodeRec), bindCpuCount(nodeRec));
  while (w->searching) waitUnlocked(w->idleEvent, w->lock);
  unlock(w->lock);
}

void destroyWorker(int i) {
  Worker* w = Pool[i];
  if (!w) return;
  lock(w->lock);
  w->exit = true;
  signalEvent(w->startEvent);
  unlock(w->lock);
  joinThread(w->thread);

  release(w->moveBuffer);
  release(w->board.materialTable);
  release(w->board.pawnTable);
  w->board.materialTable = nullptr;
  w->board.pawnTable = nullptr;
  releaseAccumulators(w->board);
  release(w->history);
  release(w->rootMoves);
  closeEvent(w->startEvent);
  closeEvent(w->idleEvent);
  deleteLock(w->lock);
  w->~Worker();  // the board releases its state stack
  release(w);
  Pool[i] = nullptr;
}

void initThreadPool(const char* affinity) {
  buildNodeTable(affinity);
  PoolContext.workers = Pool;
  PoolContext.tt = &TT;
  PoolContext.wakeMain = wakePoolMain;
  createWorker(0);
  setPoolCount(1);
}

void destroyThreadPool() {
  while (PoolCount > 0) {
    destroyWorker(PoolCount - 1);
    setPoolCount(PoolCount - 1);
  }
  for (int n = 0; n < Nodes.nodeCount; ++n) {
    release(Nodes.nodes[n].groupTable);
    Nodes.nodes[n].groupTable = nullptr;
  }
}

void setThreadCount(uint32_t threads) {
  const int target = int(std::clamp<uint32_t>(threads, 1, MAX_THREADS));
  if (target == PoolCount) return;
  while (PoolCount < target) {
    createWorker(PoolCount);
    setPoolCount(PoolCount + 1);
  }
  while (PoolCount > target) {
    destroyWorker(PoolCount - 1);
    setPoolCount(PoolCount - 1);
  }

  char* const start = outputBuffer();
  char* e = start;
  for (int n = 0; n < Nodes.nodeCount; ++n) {
    const uint64_t args[1] = {uint64_t(int64_t(Nodes.nodes[n].number))};
    e = formatMessage("info string node %i0 has threads", args, e);
    for (int i = 0; i < PoolCount; ++i)
      if (nodeIndexOfWorker(i) == n) e = appendUnsigned(uint64_t(i), appendText(" ", e));
    e = appendNewline(e);
    // A large pool on many nodes could outgrow one buffer; emit in pieces
    // rather than overrun it.
    if (e - start > int(OUTPUT_BUFFER_SIZE) - 1200) {
      emitOutput(start, e);
      e = start;
    }
  }
  if (e != start) emitOutput(start, e);
}

void startWorker(Worker& w) {
  lock(w.lock);
  w.searching = true;
  signalEvent(w.startEvent);
  unlock(w.lock);
}

void wakeWorker(Worker& w) {
  lock(w.lock);
  signalEvent(w.startEvent);
  unlock(w.lock);
}

void waitIdle(Worker& w) {
  lock(w.lock);
  while (w.searching) waitUnlocked(w.idleEvent, w.lock);
  unlock(w.lock);
}

bool isSearching(Worker& w) {
  lock(w.lock);
  const bool s = w.searching;
  unlock(w.lock);
  return s;
}

void waitForFlag(Worker& w, const std::atomic<bool>& flag) {
  lock(w.lock);
  while (!flag.load()) waitUnlocked(w.startEvent, w.lock);
  unlock(w.lock);
}

void startSearch(const Board& game, const SearchLimits& limits) {
  Worker& mw = mainWorker();
  SearchContext& c = PoolContext;
  // A search that waits for "stop" (infinite or ponder) would never end by
  // itself: a new "go" ends it first, so the command loop cannot hang here.
  if (isSearching(mw) && (c.limits.infinite || c.ponderMarked())) {
    c.stop = true;
    wakeWorker(mw);
  }
  waitIdle(mw);
  c.stop = false;
  c.ponderWait = false;
  c.limits = limits;
  c.settings = EngineSettings;

  // Root moves: the legal moves, or those of "searchmoves" in their order.
  // searchmoves are matched against the legal list, so a stale or foreign
  // move can never reach the search.
  ScoredMove legal[MAX_MOVES];
  ScoredMove* legalEnd = generateLegal(game, legal);
  mw.rootMoveCount = 0;
  if (limits.searchMovesCount != 0) {
    const uint32_t n = std::min<uint32_t>(limits.searchMovesCount, MAX_MOVES);
    for (uint32_t i = 0; i < n; ++i)
      for (ScoredMove* p = legal; p < legalEnd; ++p)
        if ((p->move & 0xFFFF) == limits.searchMoves[i]) {
          bool dup = false;
          for (int k = 0; k < mw.rootMoveCount; ++k) dup |= mw.rootMoves[k].pv[0] == p->move;
          if (!dup) initRootMove(mw.rootMoves[mw.rootMoveCount++], p->move);
          break;
        }
  } else {
    for (ScoredMove* p = legal; p < legalEnd; ++p) initRootMove(mw.rootMoves[mw.rootMoveCount++], p->move);
  }

  resetSearchFields(mw, 40);
  copyToWorker(game, mw.board);

  // Tablebases at the root: rank and filter the moves so the search keeps
  // only those that hold the tables' result.
  const TbRootOptions tbOptions{int(c.settings.syzygyProbeLimit), int(c.settings.syzygyProbeDepth),
                                c.settings.syzygy50MoveRule, int(c.settings.multiPV)};
  mw.tbHits =
      uint64_t(setupTablebaseRoot(mw.board, mw.rootMoves, mw.rootMoveCount, tbOptions, c, mw.moveBuffer));

  rebuildPieceLists(mw.board);
  mw.board.nodes = 0;

  for (int i = 1; i < PoolCount; ++i) {
    Worker& h = *Pool[i];
    copyToWorker(mw.board, h.board);
    resetSearchFields(h, 100000);
    h.rootMoveCount = mw.rootMoveCount;
    for (int k = 0; k < mw.rootMoveCount; ++k) {
      const RootMove& src = mw.rootMoves[k];
      RootMove& dst = h.rootMoves[k];
      dst.score = src.score;
      dst.previousScore = src.previousScore;
      dst.pvSize = src.pvSize;
      dst.selDepth = src.selDepth;
      for (int j = 0; j < 4; ++j) dst.pv[j] = src.pv[j];
    }
  }

  // The budget is fixed here, before any worker runs: a "ponderhit" read
  // right after this "go" checks the clock of this search.
  prepareSearch(c, mw.board);
  startWorker(mw);
}

NodeCounts totalNodes() {
  NodeCounts c{0, 0};
  for (int i = 0; i < PoolCount; ++i)
    if (Worker* w = Pool[i]) {
      // Read while the owner counts; a value a few nodes old is fine.
      c.nodes += std::atomic_ref<uint64_t>(w->board.nodes).load(std::memory_order_relaxed);
      c.tbHits += std::atomic_ref<uint64_t>(w->tbHits).load(std::memory_order_relaxed);
    }
  return c;
}

void clearAllWorkers() {
  clearAll();
  for (int i = PoolCount - 1; i >= 0; --i) {
    Worker& w = *Pool[i];
    w.previousScore = VALUE_INFINITE;
    w.previousTimeReduction = 1.0;
    clearHistory(*w.history);
    clearContinuationHistory(w.continuationHistory);
  }
}

}  // namespace tarq
