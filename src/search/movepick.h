// Staged move selection. A node constructs a picker of the kind it needs
// and then asks it for moves one at a time; generation and scoring are
// deferred until a stage needs them, so a cutoff on the table move, a good
// capture or a killer costs no generation of the later stages.
//
// A picker is a local object of the node: it holds the node's move list, so
// nothing a child (or the node searching itself again, as the singular
// verification does) can touch.
//
// REQUIRES: the board is at the picker's position whenever next is called
// (children have been unmade); the board and histories outlive the picker.
#pragma once

#include "board/board.h"
#include "board/legality.h"
#include "search/history.h"

namespace tarq {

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

// A capture proper: a normal move onto an occupied square, or en passant.
inline bool isCaptureMove(const Board& b, Move m) {
  const int t = moveType(m);
  if (t == MT_EN_PASSANT) return true;
  if (t == MT_CASTLING) return false;
  return b.pieceOn(moveTo(m)) != NO_PIECE;
}

class MovePicker {
 public:
  // Node not in check: table move, good captures, killers, counter move,
  // quiets (scored by the main history and the continuation tables 1, 2 and
  // 4 plies back, `continuation[0..2]`), bad captures.
  static MovePicker main(const Board& b, const HistoryBlock& h, const PieceToHistory* const* continuation,
                         Move ttMove, Depth depth, const Move* killers, Move counterMove) {
    return MovePicker(MAIN, b, h, continuation, ttMove, depth, killers, counterMove, 0, 0);
  }
  // Side to move in check.
  static MovePicker evasions(const Board& b, const HistoryBlock& h, Move ttMove) {
    return MovePicker(EVASION, b, h, nullptr, ttMove, 0, nullptr, MOVE_NONE, 0, 0);
  }
  // Quiescence, not in check: with quiet checks at depth 0, captures only
  // below, recaptures on recaptureSquare only from depth -5 down.
  static MovePicker quiescence(const Board& b, const HistoryBlock& h, Move ttMove, Depth depth,
                               Square recaptureSquare) {
    return MovePicker(QUIESCENCE, b, h, nullptr, ttMove, depth, nullptr, MOVE_NONE, 0, recaptureSquare);
  }
  // ProbCut: captures whose exchange value reaches threshold.
  static MovePicker probCut(const Board& b, const HistoryBlock& h, Move ttMove, Value threshold) {
    return MovePicker(PROBCUT, b, h, nullptr, ttMove, 0, nullptr, MOVE_NONE, threshold, 0);
  }

  MovePicker(const MovePicker&) = delete;
  MovePicker& operator=(const MovePicker&) = delete;

  // Next move, or MOVE_NONE once exhausted (and on every later call).
  // skipQuiets only affects the main kind. Most of the moves a main node
  // searches are quiets, returned one per call: that step is inline, and
  // everything else (a special move to skip included) is nextStage's.
  Move next(bool skipQuiets = false) {
    if (stage_ == QUIETS && !skipQuiets && cursor_ < end_) {
      const Move m = cursor_->move;
      if (m != ttMove_ && m != killers_[0] && m != killers_[1] && m != counterMove_) {
        ++cursor_;
        return m;
      }
    }
    return nextStage(skipQuiets);
  }

 private:
  enum Kind { MAIN, EVASION, QUIESCENCE, PROBCUT };
  enum Stage : int32_t {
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
    PICKER_DONE
  };
  MovePicker(Kind kind, const Board& b, const HistoryBlock& h, const PieceToHistory* const* continuation,
             Move ttMove, Depth depth, const Move* killers, Move counterMove, Value threshold,
             Square recaptureSquare);
  Move nextStage(bool skipQuiets);
  Move pickBest();
  void scoreCaptures();
  void scoreAndSortQuiets();
  void scoreEvasions();

  const Board& b_;
  const HistoryBlock& h_;
  const PieceToHistory* continuation_[3];
  ScoredMove* cursor_;
  ScoredMove* end_;
  ScoredMove* badCapturesEnd_;
  int32_t stage_;
  Move ttMove_;
  Move killers_[2];
  Move counterMove_;
  Depth depth_;
  Value threshold_;
  Square recaptureSquare_;
  ScoredMove moves_[MAX_MOVES];
};

// Inline: the factories pass a constant kind, and the other kinds fold away.
inline MovePicker::MovePicker(Kind kind, const Board& b, const HistoryBlock& h,
                              const PieceToHistory* const* continuation, Move ttMove, Depth depth,
                              const Move* killers, Move counterMove, Value threshold, Square recaptureSquare)
    : b_(b), h_(h), depth_(depth), threshold_(threshold), recaptureSquare_(recaptureSquare) {
  // Until a stage generates, the list is empty.
  cursor_ = end_ = badCapturesEnd_ = moves_;
  bool valid = ttMove != MOVE_NONE;
  switch (kind) {
    case MAIN:
      continuation_[0] = continuation[0];
      continuation_[1] = continuation[1];
      continuation_[2] = continuation[2];
      killers_[0] = killers[0];
      killers_[1] = killers[1];
      counterMove_ = counterMove;
      valid = valid && isPseudoLegal(b, ttMove);
      stage_ = valid ? MAIN_TT : CAPTURE_INIT;
      break;
    case EVASION:
      valid = valid && isPseudoLegal(b, ttMove);
      stage_ = valid ? EVASION_TT : EVASION_INIT;
      break;
    case QUIESCENCE:
      valid = valid && (moveTo(ttMove) == recaptureSquare || depth > -5) && isPseudoLegal(b, ttMove);
      if (depth == 0)
        stage_ = valid ? QCHECK_TT : QCHECK_CAPTURE_INIT;
      else
        stage_ = valid ? QCAPTURE_TT : QCAPTURE_INIT;
      break;
    case PROBCUT:
      valid = valid && isCaptureMove(b, ttMove) && isPseudoLegal(b, ttMove) && seeGe(b, ttMove, threshold);
      stage_ = valid ? PROBCUT_TT : PROBCUT_INIT;
      break;
  }
  ttMove_ = valid ? ttMove : MOVE_NONE;
  if (kind != MAIN) {
    killers_[0] = killers_[1] = counterMove_ = MOVE_NONE;
    continuation_[0] = continuation_[1] = continuation_[2] = nullptr;
  }
}

// Partial insertion sort of [begin, end): entries scoring >= limit are
// moved, highest first (earlier first among equals), to the front.
void partialInsertionSort(ScoredMove* begin, ScoredMove* end, int limit);

}  // namespace tarq
