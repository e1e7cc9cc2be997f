// Staged move selection. A node initialises one selector and then asks for
// moves one at a time; generation and scoring are deferred until a stage
// needs them, so a cutoff on the table move, a good capture or a killer
// costs no generation of the later stages.
//
// The selector state lives in the node's PlyState (`selector`, and `end`
// for the list) so that it survives the recursive calls made from the node.
// The list of a ply starts at the previous record's `end`; the caller sets
// the record before the root to the start of the worker's move buffer.
//
// REQUIRES: the board's current record is the node's record whenever next
// is called (children have been unmade).
#pragma once

#include "board/board.h"
#include "search/history.h"

namespace tarq {

enum SelectorStage : int32_t {
  MAIN_TT,
  CAPTURE_INIT,
  GOOD_CAPTURES,
  KILLER_1,
  KILLER_2,
  COUNTER_MOVE,
  QUIET_INIT,
  QUIETS,
  BAD_CAPTURES,
  EVASION_TT,
  EVASION_INIT,
  EVASIONS,
  QCHECK_TT,
  QCHECK_CAPTURE_INIT,
  QCHECK_CAPTURES,
  QUIET_CHECK_INIT,
  QUIET_CHECKS,
  QCAPTURE_TT,
  QCAPTURE_INIT,
  QCAPTURES,
  PROBCUT_TT,
  PROBCUT_INIT,
  PROBCUT_CAPTURES,
  SELECTOR_DONE
};

// Middle-game piece values by piece code, for ordering.
extern const Value OrderingValue[16];

// Capture or promotion: a normal move onto an occupied square, every
// promotion and en passant; never castling.
inline bool isCaptureOrPromotion(const Board& b, Move m) {
  static constexpr uint8_t A[4] = {0x00, 0xFF, 0xFF, 0x00};
  static constexpr uint8_t B[4] = {0xFF, 0xFF, 0xFF, 0x00};
  const int t = moveType(m) >> 2;
  return ((b.pieceOn(moveTo(m)) | A[t]) & B[t]) != 0;
}

// Node not in check. Killers come from the record, the counter move from
// history.counter indexed by the previous move's target.
void initMainSelector(Board& b, const HistoryBlock& h, Move ttMove, Depth depth);
// Side to move in check.
void initEvasionSelector(Board& b, Move ttMove);
// Quiescence, not in check: with quiet checks at depth 0, captures only
// below, recaptures on recaptureSquare only from depth -5 down.
void initQuiescenceSelector(Board& b, Move ttMove, Depth depth, Square recaptureSquare);
// ProbCut: captures whose exchange value reaches threshold.
void initProbCutSelector(Board& b, Move ttMove, Value threshold);

// Next move, or MOVE_NONE once exhausted (and on every later call).
// skipQuiets only affects the main kind.
Move nextMove(Board& b, const HistoryBlock& h, bool skipQuiets);

// Partial insertion sort of [begin, end): entries scoring >= limit are
// moved, highest first (earlier first among equals), to the front.
void partialInsertionSort(ScoredMove* begin, ScoredMove* end, int limit);

}  // namespace tarq
