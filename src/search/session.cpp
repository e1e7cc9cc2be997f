/*
 * Runs a whole search on the calling thread with one worker whose memory it owns. The constructor
 * allocates the table, root moves, histories, move buffer, evaluation tables and accumulators, and
 * the destructor releases them. Each search resets the limits and flags, rebuilds the root moves,
 * copies the game onto the worker's board and only then prepares and runs the iterations. The
 * table and histories carry over from one call to the next until newGame clears them.
 */
#include "search/session.h"

#include <algorithm>

#include "board/movegen.h"
#include "eval/evaluate.h"
#include "nnue/accumulator.h"
#include "platform/platform.h"
#include "search/search.h"
#include "tablebase/tablebase.h"

namespace tarq {

namespace {

template <typename T>
T* allocateArray(size_t count) {
  return static_cast<T*>(allocate(sizeof(T) * count));
}

}  // namespace

SearchSession::SearchSession(size_t ttMegabytes) {
  // Clamped while still a size_t, so a huge request cannot wrap when narrowed to 32 bits; 0
  // becomes 1.
  allocateTable(table_, uint32_t(std::min<size_t>(std::max<size_t>(ttMegabytes, 1), MAX_HASH_MB)));
  ctx_.tt = &table_;
  ctx_.output = false;
  ctx_.settings.contempt = 0;
  ctx_.settings.syzygyProbeLimit = 0;
  ctx_.workers = workers_;
  ctx_.workerCount = 1;

  Worker& w = worker_;
  w.ctx = &ctx_;
  w.index = 0;
  w.rootMoves = allocateArray<RootMove>(MAX_ROOT_MOVES);
  w.history = allocateArray<HistoryBlock>(1);
  w.continuationHistory = allocateArray<ContinuationHistory>(1);
  w.moveBuffer = allocateArray<ScoredMove>(MOVE_BUFFER_ENTRIES);
  allocateEvalTables(w.board);
  allocateAccumulators(w.board);
  // The board keeps a pointer into this object, as ctx_ and worker_ do, so a session must stay at
  // one address.
  w.board.contempt = &ctx_.contempt;
  newGame();
}

SearchSession::~SearchSession() {
  Worker& w = worker_;
  releaseEvalTables(w.board);
  releaseAccumulators(w.board);
  release(w.moveBuffer);
  release(w.continuationHistory);
  release(w.history);
  release(w.rootMoves);
  releaseTable(table_);
}

void SearchSession::newGame() {
  clearTable(table_);
  clearHistory(*worker_.history);
  clearContinuationHistory(worker_.continuationHistory);
  worker_.previousScore = VALUE_INFINITE;
  worker_.previousTimeReduction = 1.0;
}

void SearchSession::useTablebases(int probeLimit, int probeDepth, bool rule50) {
  ctx_.settings.syzygyProbeLimit = uint32_t(std::max(probeLimit, 0));
  ctx_.settings.syzygyProbeDepth = uint32_t(std::max(probeDepth, 0));
  ctx_.settings.syzygy50MoveRule = rule50;
}

SessionResult SearchSession::search(const Board& game, const SearchLimits& limits) {
  Worker& w = worker_;
  SearchContext& c = ctx_;

  c.limits = SearchLimits{};
  c.limits.nodes = limits.nodes;
  // A depth of 0 survives only beside a node limit: nodes 5000 with depth 0 stays 0, while nodes 0
  // with depth 0 becomes 1.
  c.limits.depth = limits.depth > 0 ? limits.depth : limits.nodes == 0 ? 1 : 0;
  c.limits.startTime = millisecondsNow();
  c.stop = false;
  c.ponderWait = false;
  // The tables loaded now decide how far the probes reach.
  c.tbCardinality = int32_t(c.settings.syzygyProbeLimit);
  c.tbProbeDepth = int32_t(c.settings.syzygyProbeDepth);
  if (c.tbCardinality > TbMaxPieces) {
    c.tbCardinality = TbMaxPieces;
    c.tbProbeDepth = 0;
  }
  c.tbUseRule50 = c.settings.syzygy50MoveRule;

  // The same preparation as a "go" of the pool, so that a session searches
  // exactly what a one-thread "go" would.
  ScoredMove legal[MAX_MOVES];
  ScoredMove* legalEnd = generateLegal(game, legal);
  w.rootMoveCount = 0;
  for (ScoredMove* p = legal; p < legalEnd; ++p) initRootMove(w.rootMoves[w.rootMoveCount++], p->move);
  resetSearchFields(w, 40);
  copyToWorker(game, w.board);
  rebuildPieceLists(w.board);
  // Zeroed after the board copy, because this counter is returned as the node count of this search
  // alone.
  w.board.nodes = 0;

  // Must return before the iterations: the result below reads rootMoves[0], which needs at least
  // one legal move.
  if (w.rootMoveCount == 0) return {MOVE_NONE, game.inCheck() ? -VALUE_MATE : VALUE_DRAW, 0, 0};

  prepareSearch(c, w.board);
  iterativeDeepening(w);

  const RootMove& rm = w.rootMoves[0];
  const Value score = rm.score == -VALUE_INFINITE ? VALUE_NONE : Value(rm.score);
  return {rm.pv[0], score, w.completedDepth, w.board.nodes};
}

}  // namespace tarq
