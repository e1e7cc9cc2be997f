#include "search/search.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "board/legality.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "book/book.h"
#include "io/format.h"
#include "platform/platform.h"
#include "search/evalbridge.h"
#include "search/movepick.h"
#include "search/strength.h"
#include "search/timeman.h"
#include "search/tunables.h"
#include "search/wdl.h"
#include "tablebase/tablebase.h"
#include "tt/tt.h"

namespace tarq {

int8_t ReductionTable[2][2][64][64];
int32_t FutilityMoveCount[2][16];

void initSearch() {
  for (int imp = 0; imp < 2; ++imp)
    for (int d = 0; d < 64; ++d)
      for (int n = 0; n < 64; ++n) {
        if (d == 0 || n == 0) {
          ReductionTable[0][imp][d][n] = ReductionTable[1][imp][d][n] = 0;
          continue;
        }
        const double r = std::log(double(d)) * std::log(double(n)) / (LMR_DIVISOR / 100.0);
        const int R = int(r + 0.5);
        ReductionTable[0][imp][d][n] = int8_t(R + (imp == 0 && r > 1.0 ? 1 : 0));
        ReductionTable[1][imp][d][n] = int8_t(std::max(R - 1, 0));
      }
  for (int d = 0; d < 16; ++d) {
    FutilityMoveCount[0][d] = int(FMC_BASE / 100.0 + FMC_SCALE / 100.0 * std::pow(double(d), 1.78));
    FutilityMoveCount[1][d] = int(FMC_BASE_IMPROVING / 100.0 + FMC_SCALE_IMPROVING / 100.0 * std::pow(double(d), 2.0));
  }
}

bool helperSkipsDepth(uint32_t t, int rootDepth, int gamePly) {
  const int i = int((t - 1) % 20);
  int size = 1;
  while (size * (size + 1) <= i) ++size;
  const int phase = i - size * (size - 1);
  return ((rootDepth + gamePly + phase) / size) & 1;
}

namespace {

enum NodeType { NODE_NON_PV, NODE_PV, NODE_ROOT };

constexpr int CAPTURE_PRUNE_MARGIN[7] = {0, -253, -500, -693, -996, -1140, -1339};

// A tablebase win: the mate value less one more than the longest line.
constexpr Value TB_WIN_VALUE = VALUE_MATE - MAX_PLY - 1;  // 31871

// A worker's state stack holds WORKER_STATES_AFTER_ROOT records from the
// root on; the prober may use TB_STATE_ROOM of them beyond the node.
constexpr int WORKER_STATES_AFTER_ROOT = 150;
constexpr int MAX_TB_PROBE_PLY = WORKER_STATES_AFTER_ROOT - TB_STATE_ROOM - 2;

// ---------------------------------------------------------------------------
// Small helpers

// Contempt is stored from White's point of view.
void setContempt(SearchContext& c, int mg, int eg, int rootSide) {
  const Score s = makeScore(mg, eg);
  c.contempt.store(rootSide == WHITE ? s : -s, std::memory_order_relaxed);
}

// Nodes and tablebase hits of every worker of the context, read while they
// count; a value a few nodes old is fine.
struct NodeSums {
  uint64_t nodes, tbHits;
};
NodeSums contextNodes(const SearchContext& c) {
  NodeSums n{0, 0};
  for (int i = 0; i < c.workerCount; ++i)
    if (const Worker* w = c.workers[i]) {
      n.nodes += std::atomic_ref<uint64_t>(const_cast<uint64_t&>(w->board.nodes)).load(std::memory_order_relaxed);
      n.tbHits += std::atomic_ref<uint64_t>(const_cast<uint64_t&>(w->tbHits)).load(std::memory_order_relaxed);
    }
  return n;
}

// The exchange test counts as passed without computing it when nothing can
// be lost: a king move, or a capture of at least the mover's type.
inline bool seeGeQuick(const Board& b, Move m, Value threshold) {
  const int mover = typeOf(b.pieceOn(moveFrom(m)));
  if (mover == KING || typeOf(b.pieceOn(moveTo(m))) >= mover) return true;
  return seeGe(b, m, threshold);
}

inline bool isAdvancedPawnPush(const Board& b, Move m) {
  const Piece pc = b.pieceOn(moveFrom(m));
  if (typeOf(pc) != PAWN) return false;
  const int rank = rankOf(moveFrom(m));
  return colorOf(pc) == WHITE ? rank >= 4 : rank <= 3;
}

// A position in check at the fifty-move limit is a draw unless it is mate.
// Apart, so that the list stays off the search's frames.
[[gnu::noinline]] bool hasLegalMove(Board& b) {
  completeCheckInfo(b);
  ScoredMove list[MAX_MOVES];
  return generateLegal(b, list) != list;
}

// Fifty-move rule and repetition.
[[gnu::noinline]] bool isDrawByRule(Board& b, int ply) {
  PlyState* st = b.st;
  if (st->rule50 >= 100 && (!st->checkers || hasLegalMove(b))) return true;
  const int n = std::min<int>(st->rule50, st->pliesFromNull);
  if (n < 4) return false;
  int matchesAtRoot = 0;
  for (int i = 4; i <= n; i += 2) {
    if ((st - i)->key != st->key) continue;
    // Inside the tree one repetition suffices: the side that can repeat can
    // go on repeating. Before the root the game itself must show two.
    if (i < ply) return true;
    if (++matchesAtRoot == 2) return true;
  }
  return false;
}

// Most nodes lie within a few plies of a capture or pawn move, where
// neither rule can hold: those are answered here, without a call.
inline bool isDraw(Board& b, int ply) { return b.st->rule50 >= 4 && isDrawByRule(b, ply); }

// ---------------------------------------------------------------------------
// Statistics updates

inline HistoryEntry& mainHistoryEntry(Worker& w, int us, Move m) { return w.history->mainHistory[us][m & 4095]; }

// The main history and the continuation tables 1, 2 and 4 plies back.
void updateQuietHistories(Worker& w, const StackEntry* ss, int us, Move m, int bonus) {
  historyUpdate<MAIN_HISTORY_LIMIT>(mainHistoryEntry(w, us, m), bonus);
  const Piece pc = w.board.pieceOn(moveFrom(m));
  const Square to = moveTo(m);
  for (int k : {1, 2, 4})
    if (isRealMove((ss - k)->currentMove)) continuationUpdate((ss - k)->continuationHistory, pc, to, bonus);
}

void updateQuietBest(Worker& w, StackEntry* ss, Move m, const Move* others, int otherCount, Depth depth) {
  Board& b = w.board;
  if (ss->killers[0] != m) {
    ss->killers[1] = ss->killers[0];
    ss->killers[0] = m;
  }
  const Move prev = (ss - 1)->currentMove;
  if (isRealMove(prev)) {
    const Square prevTo = moveTo(prev);
    w.history->counterMoves[b.pieceOn(prevTo)][prevTo] = m;
  }
  // Beyond depth 17 the bonus would reach the limit: no update at all.
  const int bonus = historyBonus(depth);
  if (bonus >= MAIN_HISTORY_LIMIT) return;
  const int us = b.sideToMove;
  updateQuietHistories(w, ss, us, m, bonus);
  for (int i = 0; i < otherCount; ++i) updateQuietHistories(w, ss, us, others[i], -bonus);
}

void updateCaptureBest(Worker& w, Move m, const Move* others, int otherCount, Depth depth) {
  const int bonus = historyBonus(depth);
  if (bonus >= CAPTURE_HISTORY_LIMIT) return;
  const Board& b = w.board;
  auto entry = [&](Move x) -> HistoryEntry& {
    const Square to = moveTo(x);
    return w.history->captureHistory[b.pieceOn(moveFrom(x))][to][typeOf(b.pieceOn(to))];
  };
  historyUpdate<CAPTURE_HISTORY_LIMIT>(entry(m), bonus);
  for (int i = 0; i < otherCount; ++i) historyUpdate<CAPTURE_HISTORY_LIMIT>(entry(others[i]), -bonus);
}

// The previous move, a quiet one that was the first tried at its ply, was
// refuted at once (bonus < 0) or held (bonus > 0): adjust its continuation
// scores as seen from the plies before it.
void updatePreviousMove(Worker& w, const StackEntry* ss, int bonus) {
  if (bonus >= MAIN_HISTORY_LIMIT || bonus <= -MAIN_HISTORY_LIMIT) return;
  const Board& b = w.board;
  const Square prevTo = moveTo((ss - 1)->currentMove);
  const Piece pc = b.pieceOn(prevTo);
  for (int k : {2, 3, 5})
    if (isRealMove((ss - k)->currentMove)) continuationUpdate((ss - k)->continuationHistory, pc, prevTo, bonus);
}

void updateRefutedPrevious(Worker& w, const StackEntry* ss, Depth depth) {
  if ((ss - 1)->moveCount == 1 && w.board.st->capturedPiece == NO_PIECE && isRealMove((ss - 1)->currentMove))
    updatePreviousMove(w, ss, -historyBonus(depth + 1));
}

void updateTTCutoff(Worker& w, StackEntry* ss, Move ttMove, bool failsHigh, Depth depth) {
  Board& b = w.board;
  const bool quiet = !isCaptureOrPromotion(b, ttMove);
  if (failsHigh) {
    if (quiet) updateQuietBest(w, ss, ttMove, nullptr, 0, depth);
    updateRefutedPrevious(w, ss, depth);
  } else if (quiet) {
    const int bonus = historyBonus(depth);
    if (bonus < MAIN_HISTORY_LIMIT) updateQuietHistories(w, ss, b.sideToMove, ttMove, -bonus);
  }
}

// The line of a PV node: its move, then the child's line.
inline void updatePv(Move* out, Move m, const Move* child) {
  Move* const start = out;
  *out++ = m;
  if (child)
    for (; *child != MOVE_NONE && out < start + MAX_PLY; ++child) *out++ = *child;
  *out = MOVE_NONE;
}

// ---------------------------------------------------------------------------
// Quiescence search

template <bool PvNode, bool InCheck>
Value quiesce(Worker& w, StackEntry* ss, Value alpha, Value beta, Depth depth) {
  Board& b = w.board;
  const int ply = ss->ply;
  Move pv[MAX_PLY + 1];
  const Value oldAlpha = alpha;

  if (PvNode) {
    if (ss->pv) ss->pv[0] = MOVE_NONE;
    (ss + 1)->pv = pv;
  }
  (ss + 1)->ply = ply + 1;
  ss->currentMove = MOVE_NONE;

  // Ply limit: the stack ends here.
  if (ply >= MAX_PLY) return InCheck ? VALUE_DRAW : evaluatePosition(b);

  // Draws by the fifty-move rule or repetition.
  if (isDraw(b, ply)) return VALUE_DRAW;

  // Table probe: only null-window nodes may return a stored bound.
  const Depth tableDepth = InCheck || depth >= 0 ? 0 : -1;
  const uint64_t key = b.st->key;
  TransTable& tt = *w.ctx->tt;
  if (!InCheck) prepareEvaluation(b);
  TTProbe tte = probe(tt, key);
  const Value ttValue = valueFromTable(tte.data.value, ply);
  const Move ttMove = tte.found ? Move(tte.data.move) : MOVE_NONE;
  if (!PvNode && tte.found && ttValue != VALUE_NONE && tte.data.depth >= tableDepth &&
      (tte.data.bound() & (ttValue >= beta ? BOUND_LOWER : BOUND_UPPER)))
    return ttValue;

  // Stand pat: the side to move may decline every capture.
  Value bestValue, futilityBase;
  if (InCheck) {
    ss->staticEval = VALUE_NONE;
    bestValue = futilityBase = -VALUE_INFINITE;
  } else {
    if (tte.found) {
      ss->staticEval = bestValue = tte.data.eval == VALUE_NONE ? evaluatePosition(b) : Value(tte.data.eval);
      if (ttValue != VALUE_NONE && (tte.data.bound() & (ttValue > bestValue ? BOUND_LOWER : BOUND_UPPER)))
        bestValue = ttValue;
    } else {
      ss->staticEval = bestValue =
          (ss - 1)->currentMove == NULL_MOVE ? -(ss - 1)->staticEval + TEMPO_AFTER_NULL : evaluatePosition(b);
    }
    if (bestValue >= beta) {
      if (!tte.found)
        store(tt, tte.entry, key, valueToTable(bestValue, ply), BOUND_LOWER, DEPTH_NONE, MOVE_NONE,
              ss->staticEval);
      return bestValue;
    }
    if (PvNode && bestValue > alpha) alpha = bestValue;
    futilityBase = bestValue + QS_FUTILITY_MARGIN;
  }

  // Move loop: evasions in check, else captures (and quiet checks at the
  // first quiescence ply).
  completeCheckInfo(b);
  const HistoryBlock& h = *w.history;
  MovePicker picker = InCheck ? MovePicker::evasions(b, h, ttMove)
                              : MovePicker::quiescence(b, h, ttMove, depth, moveTo((ss - 1)->currentMove));
  Move bestMove = MOVE_NONE;
  int legalCount = 0;
  Move m;
  while ((m = picker.next()) != MOVE_NONE) {
    // The child's table cluster is requested at once, so that its way from
    // memory overlaps the pruning tests below; a pruned move wastes one
    // request.
    prefetch(tt, keyAfter(b, m));
    const bool gives = givesCheck(b, m);

    if (!InCheck) {
      // Futility: even winning the target outright cannot reach alpha.
      bool winsExchange = false;
      if (!gives && futilityBase > -VALUE_KNOWN_WIN && !isAdvancedPawnPush(b, m)) {
        const Value futilityValue = futilityBase + PieceValueEg[typeOf(b.pieceOn(moveTo(m)))];
        if (futilityValue <= alpha) {
          bestValue = std::max(bestValue, futilityValue);
          continue;
        }
        if (futilityBase <= alpha) {
          if (!seeGe(b, m, 1)) {
            bestValue = std::max(bestValue, futilityBase);
            continue;
          }
          winsExchange = true;
        }
      }
      // Losing exchanges resolve nothing; promotions change the material.
      // A capture that wins material has passed this test already.
      if (!isPromotion(m) && !winsExchange && !seeGeQuick(b, m, 0)) continue;
    } else {
      const bool quietEvasion = moveType(m) == MT_NORMAL && b.pieceOn(moveTo(m)) == NO_PIECE;
      if (quietEvasion && bestValue > -VALUE_MATE_IN_MAX_PLY && (depth < 0 || legalCount >= 2) &&
          !seeGeQuick(b, m, 0))
        continue;
    }

    if (!isLegal(b, m)) continue;
    ++legalCount;

    ss->currentMove = m;
    b.st->givesCheck = gives;
    doMoveDeferChecks(b, m);
    const Value v = gives ? -quiesce<PvNode, true>(w, ss + 1, -beta, -alpha, depth - 1)
                          : -quiesce<PvNode, false>(w, ss + 1, -beta, -alpha, depth - 1);
    undoMove(b, m);

    if (v > bestValue) {
      bestValue = v;
      if (v > alpha) {
        if (PvNode && ss->pv) updatePv(ss->pv, m, pv);
        if (PvNode && v < beta) {
          alpha = v;
          bestMove = m;
          continue;
        }
        store(tt, tte.entry, key, valueToTable(v, ply), BOUND_LOWER, tableDepth, m, ss->staticEval);
        return v;
      }
    }
  }

  // Checkmate is seen here; stalemate is not looked for.
  if (InCheck && bestValue == -VALUE_INFINITE) return ply - VALUE_MATE;

  store(tt, tte.entry, key, valueToTable(bestValue, ply),
        PvNode && bestValue > oldAlpha ? BOUND_EXACT : BOUND_UPPER, tableDepth, bestMove, ss->staticEval);
  return bestValue;
}

// The variant for a child follows from whether the move gave check.
template <bool PvNode>
inline Value quiesceChild(Worker& w, StackEntry* ss, bool inCheck, Value alpha, Value beta) {
  return inCheck ? quiesce<PvNode, true>(w, ss, alpha, beta, 0) : quiesce<PvNode, false>(w, ss, alpha, beta, 0);
}

// ---------------------------------------------------------------------------
// Main search

template <NodeType NT>
Value search(Worker& w, StackEntry* ss, Value alpha, Value beta, Depth depth, bool cutNode);

inline Value searchNonPv(Worker& w, StackEntry* ss, Value alpha, Value beta, Depth depth, bool cutNode) {
  return search<NODE_NON_PV>(w, ss, alpha, beta, depth, cutNode);
}

RootMove* findRootMove(Worker& w, Move m, int from) {
  for (int i = from; i < w.rootMoveCount; ++i)
    if (w.rootMoves[i].pv[0] == m) return &w.rootMoves[i];
  return nullptr;
}

// The node's value when the tables know the position (its result is exact
// there), stored in the transposition table; VALUE_NONE when they are not
// probed or the probe fails. The prober needs state records beyond this
// ply, so the last few plies of the stack go without it.
[[gnu::noinline]] Value probeTablebaseTables(Worker& w, TTProbe& tte, uint64_t key, int ply, Depth depth);

// Most nodes fail the cheap tests (no tables at all, a capture or pawn move
// not just made): those are answered here, without a call.
inline Value probeTablebaseNode(Worker& w, TTProbe& tte, uint64_t key, int ply, Depth depth) {
  if (w.ctx->tbCardinality == 0 || ply > MAX_TB_PROBE_PLY || w.board.st->rule50 != 0 ||
      w.board.st->castlingRights != 0)
    return VALUE_NONE;
  return probeTablebaseTables(w, tte, key, ply, depth);
}

Value probeTablebaseTables(Worker& w, TTProbe& tte, uint64_t key, int ply, Depth depth) {
  const SearchContext& c = *w.ctx;
  Board& b = w.board;
  const int pieces = popcount(b.occupied());
  if (pieces > c.tbCardinality || (depth < c.tbProbeDepth && pieces >= c.tbCardinality)) return VALUE_NONE;
  int success = 0;
  const int wdl = probeWdl(b, success, w.moveBuffer);
  if (success == 0) return VALUE_NONE;
  // Only this thread writes the counter; others read it while it counts (as
  // with the node counter).
  std::atomic_ref<uint64_t>(w.tbHits).store(w.tbHits + 1, std::memory_order_relaxed);
  const int lossBelow = c.tbUseRule50 ? -1 : 0;
  const int winAbove = c.tbUseRule50 ? 1 : 0;
  const Value value = wdl < lossBelow  ? ply - TB_WIN_VALUE
                      : wdl > winAbove ? TB_WIN_VALUE - ply
                      : c.tbUseRule50  ? 2 * wdl
                                       : VALUE_DRAW;
  store(*c.tt, tte.entry, key, valueToTable(value, ply), BOUND_EXACT, std::min(depth + 6, MAX_PLY - 1), MOVE_NONE,
        VALUE_NONE);
  return value;
}

// Late-move reduction of a quiet move (or a capture that move-count pruning
// would have dropped), with the move already made. Sets the move's history
// score in its record for the children's reductions.
inline int lateMoveReduction(Worker& w, StackEntry* ss, int us, int r, Move m, Piece movedPiece,
                             bool captureOrPromotion, bool pvExact, bool ttCapture, bool cutNode) {
  if (captureOrPromotion) return r > 0 ? r - 1 : r;
  const Square to = moveTo(m);
  if ((ss - 1)->moveCount > 15) --r;
  if (pvExact) --r;
  if (ttCapture) ++r;
  if (cutNode) {
    r += 2;
  } else if (moveType(m) == MT_NORMAL) {
    // The move escapes a capture: moving it back would lose material. The
    // test reads the pins of the position after the move.
    completeCheckInfo(w.board);
    if (!seeGe(w.board, makeMove(to, moveFrom(m)), 0)) r -= 2;
  }
  ss->statScore = w.history->mainHistory[us][m & 4095] +
                  continuationRead((ss - 1)->continuationHistory, movedPiece, to) +
                  continuationRead((ss - 2)->continuationHistory, movedPiece, to) +
                  continuationRead((ss - 4)->continuationHistory, movedPiece, to) - LMR_HISTORY_OFFSET;
  if (ss->statScore >= 0 && (ss - 1)->statScore < 0)
    --r;
  else if (ss->statScore < 0 && (ss - 1)->statScore >= 0)
    ++r;
  return std::max(0, r - ss->statScore / LMR_HISTORY_DIVISOR);
}

template <NodeType NT>
Value search(Worker& w, StackEntry* ss, Value alpha, Value beta, Depth depth, bool cutNode) {
  constexpr bool RootNode = NT == NODE_ROOT;
  constexpr bool PvNode = NT != NODE_NON_PV;

  Board& b = w.board;
  const int ply = ss->ply;
  const int us = b.sideToMove;
  const bool inCheck = b.st->checkers != 0;
  (ss + 1)->ply = ply + 1;
  if (PvNode && w.selDepth < ply + 1) w.selDepth = uint8_t(ply + 1);

  // Node countdown: the clock and node limits are checked only every so
  // many nodes.
  nodeCountdown(w);

  if (!RootNode) {
    // Ply limit: the stack ends here.
    if (ply >= MAX_PLY) return inCheck ? VALUE_DRAW : evaluatePosition(b);

    // Stop: unwind at once, the iteration is discarded.
    if (w.stopFlag->load(std::memory_order_relaxed)) return VALUE_DRAW;

    // Draws by the fifty-move rule (unless checkmated) and by repetition.
    if (isDraw(b, ply)) return VALUE_DRAW;

    // Mate-distance pruning: a shorter mate elsewhere makes this subtree
    // irrelevant.
    alpha = std::max(alpha, ply - VALUE_MATE);
    beta = std::min(beta, VALUE_MATE - 1 - ply);
    if (alpha >= beta) return alpha;
  }

  // Fresh records: the fields the move loop and the descendants build on.
  PieceToHistory* const sentinel = sentinelTable(w.continuationHistory);
  ss->currentMove = MOVE_NONE;
  (ss + 1)->excludedMove = MOVE_NONE;
  ss->continuationHistory = sentinel;
  ss->doubleExtensions = (ss - 1)->doubleExtensions;
  (ss + 2)->killers[0] = (ss + 2)->killers[1] = MOVE_NONE;
  (ss + 2)->statScore = 0;
  ss->moveCount = 0;
  Value bestValue = -VALUE_INFINITE;
  Move bestMove = MOVE_NONE;

  // Transposition probe: the excluded move changes the key so that the
  // singular verification search keeps its own entries.
  const Move excludedMove = ss->excludedMove;
  const uint64_t key = b.st->key ^ uint64_t(int64_t(int32_t(excludedMove << 16)));
  SearchContext& c = *w.ctx;
  TransTable& tt = *c.tt;
  // As in quiescence: the network's first layer is brought up to date while
  // the table's line is on its way; a table cutoff wastes the update.
  if (!inCheck) prepareEvaluation(b);
  TTProbe tte = probe(tt, key);
  Value ttValue = valueFromTable(tte.data.value, ply);
  Move ttMove = RootNode ? w.rootMoves[w.pvIndex].pv[0] : tte.found ? Move(tte.data.move) : MOVE_NONE;

  // Transposition cutoff (non-PV): the stored bound already decides the
  // node.
  if (!PvNode && tte.found && ttValue != VALUE_NONE && tte.data.depth >= depth &&
      (tte.data.bound() & (ttValue >= beta ? BOUND_LOWER : BOUND_UPPER))) {
    // The entry may belong to another position with the same key bits: its
    // move is credited only when it is a move of this one.
    if (ttMove != MOVE_NONE) {
      completeCheckInfo(b);
      if (isPseudoLegal(b, ttMove)) updateTTCutoff(w, ss, ttMove, ttValue >= beta, depth);
    }
    return ttValue;
  }

  // Past the cutoff the node's own check information is needed (moves,
  // tablebase probes, exchange tests).
  completeCheckInfo(b);

  // Tablebase probe: within the tables the result is exact.
  if (!RootNode) {
    const Value v = probeTablebaseNode(w, tte, key, ply, depth);
    if (v != VALUE_NONE) return v;
  }

  // Static evaluation, improved by a stored search value when its bound
  // allows.
  Value eval;
  bool improving;
  if (inCheck) {
    ss->staticEval = eval = VALUE_NONE;
    improving = false;
  } else {
    if (tte.found) {
      ss->staticEval = eval = tte.data.eval == VALUE_NONE ? evaluatePosition(b) : Value(tte.data.eval);
      if (ttValue != VALUE_NONE && (tte.data.bound() & (ttValue > eval ? BOUND_LOWER : BOUND_UPPER)))
        eval = ttValue;
    } else {
      ss->staticEval = eval =
          (ss - 1)->currentMove == NULL_MOVE ? -(ss - 1)->staticEval + TEMPO_AFTER_NULL : evaluatePosition(b);
      store(tt, tte.entry, key, VALUE_NONE, BOUND_NONE, DEPTH_NONE, MOVE_NONE, ss->staticEval);
    }
    improving = ss->staticEval >= (ss - 2)->staticEval || ss->staticEval == VALUE_NONE ||
                (ss - 2)->staticEval == VALUE_NONE;

    if (!RootNode) {
      // Razoring (non-PV): far below alpha near the leaves, only tactics can
      // help, and quiescence sees them.
      if (!PvNode && depth == 1 && eval <= alpha - RAZOR_MARGIN_1)
        return quiesce<false, false>(w, ss, alpha, alpha + 1, 0);
      if (!PvNode && depth == 2 && eval <= alpha - RAZOR_MARGIN_2) {
        const Value v = quiesce<false, false>(w, ss, alpha - RAZOR_MARGIN_2, alpha - RAZOR_MARGIN_2 + 1, 0);
        if (v <= alpha - RAZOR_MARGIN_2) return v;
      }

      // Reverse futility pruning: far above beta near the leaves, the
      // opponent will not recover.
      if (depth < RFP_DEPTH && eval < VALUE_KNOWN_WIN &&
          eval - (improving ? RFP_MARGIN_IMPROVING : RFP_MARGIN) * depth >= beta)
        return eval;

      // Null move (non-PV): if passing still beats beta, a real move will
      // too. Verified at high depth against zugzwang.
      if (!PvNode && (ss - 1)->statScore < NMP_STAT_LIMIT && (ss - 1)->currentMove != NULL_MOVE &&
          eval >= beta && ss->staticEval + NMP_DEPTH_MARGIN * depth >= beta + NMP_MARGIN && excludedMove == MOVE_NONE &&
          b.st->nonPawnMaterial[us] != 0 && (ply >= w.nmpPly || (ply & 1) != w.nmpOdd)) {
        const Depth R = std::min((eval - beta) / PAWN_VALUE_MG, 3) + (NMP_R_DEPTH * depth + NMP_R_BASE) / 256;
        ss->currentMove = NULL_MOVE;
        ss->continuationHistory = sentinel;
        doNullMove(b);
        prefetch(tt, b.st->key);
        Value nullValue = depth - R < 1 ? -quiesce<false, false>(w, ss + 1, -beta, -beta + 1, 0)
                                        : -searchNonPv(w, ss + 1, -beta, -beta + 1, depth - R, !cutNode);
        undoNullMove(b);

        if (nullValue >= beta) {
          // A mate found after passing is not a proven mate.
          if (nullValue >= VALUE_MATE_IN_MAX_PLY) nullValue = beta;
          if (std::abs(beta) < VALUE_KNOWN_WIN && (depth < 12 || w.nmpPly != 0)) return nullValue;

          // Verification without null moves for the same side for a while.
          w.nmpPly = ply + 3 * (depth - R) / 4;
          w.nmpOdd = ply & 1;
          const Value v = depth - R < 1 ? quiesce<false, false>(w, ss, beta - 1, beta, 0)
                                        : searchNonPv(w, ss, beta - 1, beta, depth - R, false);
          w.nmpPly = w.nmpOdd = 0;
          if (v >= beta) return nullValue;
        }
      }

      // ProbCut (non-PV): a good capture that beats beta by a margin at
      // reduced depth will beat beta at full depth.
      if (!PvNode && depth >= PROBCUT_DEPTH && std::abs(beta) < VALUE_MATE_IN_MAX_PLY) {
        const Value rbeta = std::min(beta + PROBCUT_MARGIN - PROBCUT_IMPROVING * int(improving), VALUE_INFINITE);
        MovePicker picker = MovePicker::probCut(b, *w.history, ttMove, rbeta - ss->staticEval);
        int tried = 0;
        Move m;
        while (tried < 3 && (m = picker.next()) != MOVE_NONE) {
          if (!isLegal(b, m)) continue;
          ++tried;
          ss->currentMove = m;
          ss->continuationHistory = &(*w.continuationHistory)[b.pieceOn(moveFrom(m))][moveTo(m)];
          const bool gives = givesCheck(b, m);
          b.st->givesCheck = gives;
          doMoveDeferChecks(b, m);
          Value v = -quiesceChild<false>(w, ss + 1, gives, -rbeta, -rbeta + 1);
          if (v >= rbeta) v = -searchNonPv(w, ss + 1, -rbeta, -rbeta + 1, depth - 4, !cutNode);
          undoMove(b, m);
          if (v >= rbeta) return v;
        }
      }

      // Internal iterative deepening: without a table move, a shallower
      // search of the node finds one to order first.
      if (ttMove == MOVE_NONE && depth >= IID_DEPTH) {
        search<NT>(w, ss, alpha, beta, 3 * depth / 4 - 2, cutNode);
        tte = probe(tt, key);
        ttValue = valueFromTable(tte.data.value, ply);
        ttMove = tte.found ? Move(tte.data.move) : MOVE_NONE;
      }
    }
  }

  // ---- Move loop ----
  const HistoryBlock& h = *w.history;
  const PieceToHistory* const continuation[3] = {(ss - 1)->continuationHistory, (ss - 2)->continuationHistory,
                                                 (ss - 4)->continuationHistory};
  const Square prevTo = moveTo((ss - 1)->currentMove);
  MovePicker picker = inCheck ? MovePicker::evasions(b, h, ttMove)
                              : MovePicker::main(b, h, continuation, ttMove, depth, ss->killers,
                                                 h.counterMoves[b.pieceOn(prevTo)][prevTo]);

  const bool singularNode = !RootNode && depth >= SE_DEPTH && ttMove != MOVE_NONE && ttValue != VALUE_NONE &&
                            excludedMove == MOVE_NONE && (tte.data.bound() & BOUND_LOWER) &&
                            tte.data.depth >= depth - 3;
  const bool pvExact = PvNode && tte.found && tte.data.bound() == BOUND_EXACT;
  // What the move loop reads of the node at every move, read once: the
  // stores of the loop could reach the tables and the record as far as
  // the compiler knows, so it would read them again at each move.
  const int8_t* const reductions = ReductionTable[PvNode][improving][std::min(depth, 63)];
  const int pruneMoveCount = depth < 16 ? FutilityMoveCount[improving][depth] : INT32_MAX;
  const bool hasPieces = b.st->nonPawnMaterial[us] != 0;

  Move quietsTried[64], capturesTried[32];
  int quietCount = 0, captureCount = 0;
  int moveCount = 0;
  bool skipQuiets = false, ttCapture = false;
  Move childPv[MAX_PLY + 1];

  Move m;
  while ((m = picker.next(skipQuiets)) != MOVE_NONE) {
    // Skip the excluded move, and root moves outside the current lines.
    if (m == excludedMove) continue;
    if (RootNode && !findRootMove(w, m, int(w.pvIndex))) continue;

    ss->moveCount = ++moveCount;

    // Long searches report the root move being searched.
    if (RootNode && w.index == 0 && c.output.load(std::memory_order_relaxed) &&
        millisecondsNow() - c.searchStart >= 3000) {
      const uint64_t args[3] = {uint64_t(depth), uint64_t(m), uint64_t(moveCount + int(w.pvIndex))};
      printMessage("info depth %u0 currmove %m1 currmovenumber %u2%n", args, &b);
    }

    // The child is a PV node only once we decide so below.
    if (PvNode) (ss + 1)->pv = nullptr;

    // Move properties. The child's table cluster is requested first, so
    // that the memory access overlaps the pruning decisions below.
    prefetch(tt, keyAfter(b, m));
    const bool captureOrPromotion = isCaptureOrPromotion(b, m);
    const Piece movedPiece = b.pieceOn(moveFrom(m));
    const Square to = moveTo(m);
    const bool gives = givesCheck(b, m);

    // Move-count pruning: late quiet moves at low depth are rarely best.
    const bool moveCountPruning = moveCount >= pruneMoveCount;

    // Extensions.
    int extension = 0;
    if (singularNode && m == ttMove && isLegal(b, m)) {
      // Singular extension: if every other move fails well below the table
      // value, the table move is the only good one and deserves a deeper
      // look. The verification searches this node again, on its record;
      // the record's moveCount is left as the verification set it: the
      // children of the table move read that count.
      const Value rBeta = std::max(ttValue - SE_MARGIN * depth, -VALUE_MATE);
      ss->excludedMove = m;
      const Value v = searchNonPv(w, ss, rBeta - 1, rBeta, depth / 2, cutNode);
      ss->excludedMove = MOVE_NONE;
      if (v < rBeta) {
        // Far below: a double extension, a few per line at most.
        extension = !PvNode && v < rBeta - SE_DOUBLE_MARGIN && (ss - 1)->doubleExtensions < SE_DOUBLE_LIMIT ? 2 : 1;
      } else if (rBeta >= beta && std::abs(rBeta) < VALUE_KNOWN_WIN) {
        // Multi-cut: another move beats beta as well, so the node will.
        return rBeta;
      } else if (ttValue >= beta) {
        // Not singular, and the table move is expected to beat beta anyway:
        // a shallower look at it suffices.
        extension = -1;
      }
    } else if (gives && !moveCountPruning && seeGeQuick(b, m, 0)) {
      // Check extension: safe checks are forcing.
      extension = 1;
    }

    const Depth newDepth = depth - 1 + extension;

    // Shallow-depth pruning, once a move has escaped being mated.
    if (!RootNode && bestValue > -VALUE_MATE_IN_MAX_PLY && hasPieces) {
      if (!captureOrPromotion && !gives &&
          !(isAdvancedPawnPush(b, m) && b.st->nonPawnMaterial[WHITE] + b.st->nonPawnMaterial[BLACK] < 5000)) {
        skipQuiets = skipQuiets || moveCountPruning;
        if (moveCountPruning) continue;

        const int lmrDepth = newDepth - reductions[std::min(moveCount, 63)];
        // Continuation history: the move follows the last two badly.
        if (lmrDepth < CONT_PRUNE_DEPTH && continuationRead(continuation[0], movedPiece, to) < 0 &&
            continuationRead(continuation[1], movedPiece, to) < 0)
          continue;
        const int l = std::max(lmrDepth, 0);
        // Futility: the static evaluation plus a margin stays below alpha.
        if (lmrDepth <= FUTILITY_DEPTH && !inCheck &&
            ss->staticEval + FUTILITY_MARGIN + FUTILITY_MARGIN_DEPTH * l <= alpha)
          continue;
        // The move loses material on the target square.
        if (lmrDepth <= SEE_QUIET_DEPTH && !seeGe(b, m, -SEE_QUIET_MARGIN * l * l)) continue;
      } else if (depth < 7 && extension == 0 && !seeGe(b, m, CAPTURE_PRUNE_MARGIN[depth])) {
        continue;
      }
    }

    // Legality, as late as possible: pruned moves need no test.
    if (!RootNode && !isLegal(b, m)) {
      ss->moveCount = --moveCount;
      continue;
    }

    // Make the move.
    ss->currentMove = m;
    ss->doubleExtensions = (ss - 1)->doubleExtensions + (extension == 2);
    ss->continuationHistory = &(*w.continuationHistory)[movedPiece][to];
    ttCapture = ttCapture || (captureOrPromotion && m == ttMove);
    b.st->givesCheck = gives;
    doMoveDeferChecks(b, m);

    // Search the move: reduced null window, full-depth null window, full
    // window, as far as each result demands.
    Value v = -VALUE_INFINITE;
    bool doFullDepthSearch;
    if (depth >= 3 && moveCount > 1 && (!captureOrPromotion || moveCountPruning)) {
      const int r = lateMoveReduction(w, ss, us, reductions[std::min(moveCount, 63)], m, movedPiece,
                                      captureOrPromotion, pvExact, ttCapture, cutNode);
      const Depth d = std::max(newDepth - r, 1);
      v = -searchNonPv(w, ss + 1, -(alpha + 1), -alpha, d, true);
      doFullDepthSearch = v > alpha && d != newDepth;
    } else {
      doFullDepthSearch = !PvNode || moveCount > 1;
    }

    if (doFullDepthSearch)
      v = newDepth < 1 ? -quiesceChild<false>(w, ss + 1, gives, -(alpha + 1), -alpha)
                       : -searchNonPv(w, ss + 1, -(alpha + 1), -alpha, newDepth, !cutNode);

    if (PvNode && (moveCount == 1 || (v > alpha && (RootNode || v < beta)))) {
      (ss + 1)->pv = childPv;
      childPv[0] = MOVE_NONE;
      v = newDepth < 1 ? -quiesceChild<true>(w, ss + 1, gives, -beta, -alpha)
                       : -search<NODE_PV>(w, ss + 1, -beta, -alpha, newDepth, false);
    }

    // Unmake; a stop discards the node.
    undoMove(b, m);
    if (w.stopFlag->load(std::memory_order_relaxed)) return VALUE_DRAW;

    // Root: record the score and line of the move.
    if (RootNode) {
      RootMove* rm = findRootMove(w, m, int(w.pvIndex));
      if (moveCount == 1 || v > alpha) {
        if (moveCount > 1) w.bestMoveChanges += 1.0;
        rm->score = v;
        rm->selDepth = w.selDepth;
        uint32_t n = 1;
        for (const Move* p = childPv; *p != MOVE_NONE && n < uint32_t(MAX_PLY); ++p) rm->pv[n++] = *p;
        rm->pvSize = n;
      } else {
        rm->score = -VALUE_INFINITE;
      }
    }

    // New best move; a cutoff ends the loop.
    if (v > bestValue) {
      bestValue = v;
      if (v > alpha) {
        bestMove = m;
        if (PvNode && !RootNode && ss->pv) updatePv(ss->pv, m, (ss + 1)->pv);
        if (PvNode && v < beta) {
          alpha = v;
        } else {
          ss->statScore = std::max(ss->statScore, 0);
          break;
        }
      }
    }

    // Remember what was tried, for the penalties.
    if (m != bestMove) {
      if (!captureOrPromotion && quietCount < 64)
        quietsTried[quietCount++] = m;
      else if (captureOrPromotion && captureCount < 32)
        capturesTried[captureCount++] = m;
    }
  }

  // ---- After the loop ----
  // No move: checkmate or stalemate (or, in the singular verification, only
  // the excluded move).
  if (moveCount == 0) {
    bestValue = excludedMove != MOVE_NONE ? alpha : inCheck ? ply - VALUE_MATE : VALUE_DRAW;
  } else if (bestMove != MOVE_NONE) {
    if (!isCaptureOrPromotion(b, bestMove))
      updateQuietBest(w, ss, bestMove, quietsTried, quietCount, depth);
    else
      updateCaptureBest(w, bestMove, capturesTried, captureCount, depth);
    updateRefutedPrevious(w, ss, depth);
  } else if (depth >= 3 && isRealMove((ss - 1)->currentMove) && b.st->capturedPiece == NO_PIECE) {
    // The previous move held against everything: reward it.
    updatePreviousMove(w, ss, historyBonus(depth));
  }

  if (excludedMove == MOVE_NONE) {
    const int bound = bestValue >= beta                  ? BOUND_LOWER
                      : PvNode && bestMove != MOVE_NONE ? BOUND_EXACT
                                                         : BOUND_UPPER;
    store(tt, tte.entry, key, valueToTable(bestValue, ply), bound, depth, bestMove, ss->staticEval);
  }
  return bestValue;
}

Value searchRoot(Worker& w, StackEntry* root, Value alpha, Value beta, Depth depth) {
  return search<NODE_ROOT>(w, root, alpha, beta, depth, false);
}

// ---------------------------------------------------------------------------
// Output

char* appendWdl(WdlPerMille p, char* e) {
  e = appendUnsigned(uint64_t(p.win), appendText(" wdl ", e));
  e = appendUnsigned(uint64_t(p.draw), appendText(" ", e));
  return appendUnsigned(uint64_t(p.loss), appendText(" ", e));
}

// The first `multiPV` lines; with `only` set, that line alone, shown as the
// first (the line a weakened search plays instead of its best).
void printInfo(Worker& w, int depth, Value alpha, Value beta, int multiPV, int only = -1) {
  const SearchContext& c = *w.ctx;
  if (!c.output.load(std::memory_order_relaxed)) return;
  uint64_t elapsed = millisecondsNow() - c.searchStart;
  const NodeSums counts = contextNodes(c);
  const uint64_t nps = counts.nodes * 1000 / std::max<uint64_t>(elapsed, 1);
  const int hashFill = elapsed >= 1000 ? hashfull(*c.tt) : 0;

  const int first = only < 0 ? 0 : only, last = only < 0 ? multiPV : only + 1;
  for (int i = first; i < last; ++i) {
    const RootMove& rm = w.rootMoves[i];
    const bool updated = i <= int(w.pvIndex) && rm.score != -VALUE_INFINITE;
    const int d = updated ? depth : depth - 1;
    if (d <= 0) continue;
    Value v = updated ? rm.score : rm.previousScore;
    // A tablebase root shows the tables' verdict rather than a search
    // score, unless the search has found a mate.
    const bool tb = c.rootInTB && std::abs(v) < VALUE_MATE - MAX_PLY;
    if (tb) v = c.tbRootScore;

    char* const start = outputBuffer();
    const uint64_t head[5] = {uint64_t(d), uint64_t(rm.selDepth), uint64_t(only < 0 ? i + 1 : 1), elapsed, nps};
    char* e = formatMessage("info depth %u0 seldepth %u1 multipv %u2 time %U3 nps %U4 score ", head, start);
    e = appendScore(v, e);
    if (c.settings.showWDL) e = appendWdl(tb ? wdlFromTablebase(v) : wdlFromScore(v, wdlMaterial(w.board)), e);
    if (!tb && i == int(w.pvIndex) && v >= beta)
      e = appendText(" lowerbound", e);
    else if (!tb && i == int(w.pvIndex) && v <= alpha)
      e = appendText(" upperbound", e);
    e = appendUnsigned(counts.nodes, appendText(" nodes ", e));
    if (elapsed >= 1000) e = appendUnsigned(uint64_t(hashFill), appendText(" hashfull ", e));
    e = appendUnsigned(counts.tbHits, appendText(" tbhits ", e));
    e = appendText(" pv", e);
    for (uint32_t k = 0; k < rm.pvSize; ++k) e = appendMove(rm.pv[k], appendText(" ", e), &w.board);
    e = appendNewline(e);
    emitOutput(start, e);
  }
}

// The reply to pv[0] from the table, when the line stopped after one move.
bool ponderMoveFromTable(Worker& w, RootMove& rm) {
  Board& b = w.board;
  const Move m = rm.pv[0];
  if (m == MOVE_NONE) return false;
  b.st->givesCheck = givesCheck(b, m);
  doMove(b, m);
  bool found = false;
  const TTProbe tte = probe(*w.ctx->tt, b.st->key);
  if (tte.found && tte.data.move != 0) {
    ScoredMove list[MAX_MOVES];
    ScoredMove* end = generateLegal(b, list);
    for (ScoredMove* p = list; p < end; ++p)
      if (p->move == Move(tte.data.move)) {
        rm.pv[1] = p->move;
        rm.pvSize = 2;
        found = true;
        break;
      }
  }
  undoMove(b, m);
  return found;
}

}  // namespace

// ---------------------------------------------------------------------------
// Iterative deepening

void resetSearchFields(Worker& w, int32_t countdown) {
  w.rootDepth = 0;
  w.completedDepth = 0;
  w.board.nodes = 0;
  w.tbHits = 0;
  w.selDepth = 0;
  w.nmpPly = 0;
  w.nmpOdd = 0;
  w.pvIndex = 0;
  w.resetCalls.store(0, std::memory_order_relaxed);
  w.callsCnt = countdown;
}

void iterativeDeepening(Worker& w) {
  Board& b = w.board;
  SearchContext& c = *w.ctx;
  StackEntry* const root = w.stack + STACK_BELOW_ROOT;
  const bool mainThread = w.index == 0;

  // 1. A fresh stack around the root.
  clearStack(root, sentinelTable(w.continuationHistory));
  w.failedLow = false;
  w.bestMoveChanges = 0.0;
  Value alpha = -VALUE_INFINITE, beta = VALUE_INFINITE, delta = -VALUE_INFINITE;
  Value bestValue = -VALUE_INFINITE;
  Move lastBestMove = MOVE_NONE;
  int lastBestMoveDepth = 0;
  double timeReduction = 1.0;

  // 2. Number of lines: those asked for are printed; a weakened search
  // searches at least the lines it draws its move from.
  const int multiPV = std::min<int>(int(c.settings.multiPV), w.rootMoveCount);
  const int lines = std::min<int>(std::max<int>(multiPV, c.strengthLines), w.rootMoveCount);

  // 3. Contempt, from the root side's point of view.
  const int ct = c.settings.contempt * PAWN_VALUE_EG / 100;
  setContempt(c, ct, ct / 2, b.sideToMove);

  // 4. The stop the search heeds. "bestmove" must name a searched move
  // however soon "stop", "ponderhit" or a limit comes, and depth 1 costs
  // next to nothing: the main worker completes it before it looks at the
  // context's flag. Helpers stop at once; their results count only from a
  // completed depth on.
  static const std::atomic<bool> NeverStop{false};
  w.stopFlag = mainThread ? &NeverStop : &c.stop;
  auto stopped = [&w] { return w.stopFlag->load(std::memory_order_relaxed); };

  // 5. Iterations.
  while (!stopped()) {
    if (mainThread && c.limits.depth > 0 && w.rootDepth >= c.limits.depth) break;
    // A weakened search deepens no further once its budget is spent (on a
    // clock checkTime has ended it already; pondering waits here).
    if (mainThread && c.strengthNodes != 0 && w.completedDepth > 0 && contextNodes(c).nodes >= c.strengthNodes)
      break;
    if (++w.rootDepth >= MAX_PLY) break;
    if (!mainThread && helperSkipsDepth(w.index, w.rootDepth, b.gamePly)) continue;

    if (mainThread) {
      w.bestMoveChanges *= TM_CHANGES_DECAY / 1000.0;
      w.failedLow = false;
    }
    for (int i = 0; i < w.rootMoveCount; ++i) w.rootMoves[i].previousScore = w.rootMoves[i].score;

    for (w.pvIndex = 0; int(w.pvIndex) < lines && !stopped(); ++w.pvIndex) {
      // a. Selective depth is per line.
      w.selDepth = 0;

      // b. Aspiration window around the previous score, and a contempt that
      // leans with the score (more when winning, less when losing).
      if (w.rootDepth >= 5) {
        const Value prev = w.rootMoves[w.pvIndex].previousScore;
        delta = ASPIRATION_DELTA;
        alpha = std::max(prev - ASPIRATION_DELTA, -VALUE_INFINITE);
        beta = std::min(prev + ASPIRATION_DELTA, VALUE_INFINITE);
        const int dct = ct + 88 * bestValue / (std::abs(bestValue) + 200);
        setContempt(c, dct, dct / 2, b.sideToMove);
      }

      // c. Widen the window until the score falls inside it.
      while (true) {
        bestValue = searchRoot(w, root, alpha, beta, w.rootDepth);
        sortRootMoves(w.rootMoves + w.pvIndex, w.rootMoves + w.rootMoveCount);
        if (stopped()) break;

        if (mainThread && lines == 1 && (bestValue <= alpha || bestValue >= beta) &&
            millisecondsNow() - c.searchStart > 3000)
          printInfo(w, w.rootDepth, alpha, beta, multiPV);

        const Value newDelta = delta + delta / 4 + 5;
        if (bestValue <= alpha) {
          beta = (alpha + beta) / 2;
          alpha = std::max(bestValue - delta, -VALUE_INFINITE);
          delta = newDelta;
          if (mainThread) {
            w.failedLow = true;
            c.ponderWait = false;
          }
        } else if (bestValue >= beta) {
          beta = std::min(bestValue + delta, VALUE_INFINITE);
          delta = newDelta;
        } else {
          break;
        }
      }

      // d. Order the finished lines.
      sortRootMoves(w.rootMoves, w.rootMoves + w.pvIndex + 1);

      // e. Report.
      if (mainThread && (stopped() || int(w.pvIndex) + 1 == lines ||
                         millisecondsNow() - c.searchStart > 3000))
        printInfo(w, w.rootDepth, alpha, beta, multiPV);
    }

    if (!stopped()) w.completedDepth = w.rootDepth;
    w.stopFlag = &c.stop;

    if (w.rootMoves[0].pv[0] != lastBestMove) {
      lastBestMove = w.rootMoves[0].pv[0];
      lastBestMoveDepth = w.rootDepth;
    }

    if (mainThread) {
      // "go mate N": left alone, the search would run on to its last depth
      // after the mate is found; a proven mate in N moves or fewer ends it.
      if (c.limits.mate > 0 && !c.stop.load(std::memory_order_relaxed) &&
          w.rootMoves[0].score >= VALUE_MATE - 2 * c.limits.mate + 1 &&
          w.rootMoves[0].score < VALUE_INFINITE) {
        if (c.ponderMarked())
          c.ponderWait = true;
        else
          c.stop = true;
      }
      iterationTimeCheck(w, bestValue, lastBestMoveDepth, timeReduction);
    }
  }

  // 6. The next search's time check compares with this one.
  if (mainThread) w.previousTimeReduction = timeReduction;
}

// ---------------------------------------------------------------------------
// Main thread

int chooseBestThread(const ThreadResult* results, int count) {
  int best = 0;
  for (int i = 1; i < count; ++i)
    if (results[i].completedDepth >= results[best].completedDepth && results[i].score > results[best].score)
      best = i;
  return best;
}

void prepareSearch(SearchContext& c, const Board& root) {
  initTime(c, root.sideToMove, root.gamePly);
  if (c.settings.limitStrength) {
    const StrengthPlan plan = strengthPlan(c.settings.elo);
    c.strengthNodes = plan.nodes;
    c.strengthLines = plan.lines;
    c.strengthTemperature = plan.temperature;
  } else {
    c.strengthNodes = 0;
    c.strengthLines = 0;
    c.strengthTemperature = 0;
  }
  newSearch(*c.tt);
  c.playsBookMove = false;
}

MainStart startMainSearch(Worker& w) {
  Board& b = w.board;
  SearchContext& c = *w.ctx;

  MainStart s{BookProbe{MOVE_NONE, 0, MOVE_NONE}, false, false};
  if (w.rootMoveCount == 0) {
    // 1. Checkmated or stalemated at the root.
    s.ended = !c.output.load(std::memory_order_relaxed);
    if (s.ended) return s;
    char* const start = outputBuffer();
    char* e = appendText("info depth 0 score ", start);
    e = appendScore(b.inCheck() ? -VALUE_MATE : VALUE_DRAW, e);
    if (c.settings.showWDL) e = appendWdl(b.inCheck() ? WdlPerMille{0, 0, 1000} : WdlPerMille{0, 1000, 0}, e);
    e = appendNewline(e);
    emitOutput(start, e);
    return s;
  }
  // 2. Opening book.
  if (!c.limits.infinite && c.settings.ownBook && bookLoaded())
    s.book = probeBook(b, c.settings.bookDepth, c.settings.bestBookMove);
  if (s.book.move != MOVE_NONE) c.playsBookMove = true;

  // 3. Search, unless a book move is played at once. A "ponderhit" that
  // comes meanwhile either sees the book move marked (and ends the search)
  // or has cleared the ponder mark before it is read here (sequentially
  // consistent on both sides): the book move is never lost to a search.
  s.search = s.book.move == MOVE_NONE || c.ponderMarked(std::memory_order_seq_cst);
  return s;
}

char* finishMainSearch(Worker& w, const BookProbe& book) {
  Board& b = w.board;
  SearchContext& c = *w.ctx;
  char* const start = outputBuffer();

  if (book.move != MOVE_NONE) {
    const uint64_t args[3] = {book.weight, book.move, book.ponder};
    char* e = formatMessage("info string playing book move weight %u0%nbestmove %m1", args, start, &b);
    if (book.ponder != MOVE_NONE) e = formatMessage(" ponder %m2", args, e, &b);
    return appendNewline(e);
  }
  if (w.rootMoveCount == 0)
    return c.output.load(std::memory_order_relaxed) ? appendNewline(appendText("bestmove NONE", start)) : start;

  // A helper's result replaces the main thread's only when nothing asks for
  // the main thread's own line (several lines, a fixed depth).
  Worker* best = &w;
  if (c.settings.multiPV == 1 && c.limits.depth == 0 && c.strengthNodes == 0 && w.rootMoves[0].pv[0] != MOVE_NONE) {
    ThreadResult results[MAX_THREADS];
    int count = 0;
    for (int i = 0; i < c.workerCount; ++i) {
      const Worker* t = i == 0 ? &w : c.workers[i];
      results[count++] = t ? ThreadResult{t->completedDepth, t->rootMoves[0].score} : ThreadResult{-1, -VALUE_INFINITE};
    }
    best = c.workers[chooseBestThread(results, count)];
  }
  int chosen = 0;
  if (c.strengthNodes != 0) {
    // The lines as the last report showed them: this iteration's value where
    // it has one, else the previous iteration's.
    Value values[MAX_MOVES];
    const int n = std::min(int(c.strengthLines), w.rootMoveCount);
    for (int i = 0; i < n; ++i) {
      const RootMove& r = w.rootMoves[i];
      values[i] = i <= int(w.pvIndex) && r.score != -VALUE_INFINITE ? r.score : r.previousScore;
    }
    chosen = chooseWeakLine(values, n, c.strengthTemperature, c.strengthRandom);
  }
  RootMove& rm = best->rootMoves[chosen];
  w.previousScore = best->rootMoves[0].score;

  if (!c.output.load(std::memory_order_relaxed)) return start;
  // The GUI shows the last line it got as the engine's line: when a helper's
  // move is played, its line goes last, at the depth the choice trusted.
  // Printed now, before the closing lines use the output buffer.
  if (best != &w) printInfo(*best, best->completedDepth, -VALUE_INFINITE, VALUE_INFINITE, 1);
  // A weakened search that plays another line than its best shows that line
  // last, with its own score (and win/draw/loss), as the choice saw it.
  if (chosen != 0) printInfo(w, w.rootDepth, -VALUE_INFINITE, VALUE_INFINITE, 0, chosen);
  const bool withPonder = rm.pvSize >= 2 || ponderMoveFromTable(*best, rm);
  const uint64_t args[2] = {rm.pv[0], withPonder ? rm.pv[1] : 0};
  char* e = formatMessage("bestmove %m0", args, start, &best->board);
  if (withPonder) e = formatMessage(" ponder %m1", args, e, &best->board);
  return appendNewline(e);
}

void ponderHit(SearchContext& c) {
  if (c.ponderWait.load()) {
    // The search has finished and waits only for this.
    c.stop = true;
    if (c.wakeMain) c.wakeMain(c);
    return;
  }
  c.clearPonderMark();
  if (c.playsBookMove.load()) c.stop = true;
  checkTime(c);
}

}  // namespace tarq
