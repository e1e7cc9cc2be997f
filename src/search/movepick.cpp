#include "search/movepick.h"

#include "board/legality.h"
#include "board/movegen.h"
#include "search/tunables.h"

namespace tarq {

const Value OrderingValue[16] = {0, 0, PAWN_VALUE_MG, KNIGHT_VALUE_MG, BISHOP_VALUE_MG,
                                 ROOK_VALUE_MG, QUEEN_VALUE_MG, 0,
                                 0, 0, PAWN_VALUE_MG, KNIGHT_VALUE_MG, BISHOP_VALUE_MG,
                                 ROOK_VALUE_MG, QUEEN_VALUE_MG, 0};

namespace {

// Killers and counter moves come from other positions: only quiet moves
// (castling included, en passant never) are worth trying before the quiets.
bool isQuietCandidate(const Board& b, Move m) {
  const int t = moveType(m);
  if (t == MT_EN_PASSANT) return false;
  if (t == MT_CASTLING) return true;
  return b.pieceOn(moveTo(m)) == NO_PIECE;
}

// partialInsertionSort with each entry's score set by scoreOf(entry) as the
// sort reaches it, so that the quiets are scored and sorted in one pass.
template <class ScoreOf>
inline void insertionSortScored(ScoredMove* begin, ScoredMove* end, int limit, ScoreOf scoreOf) {
  if (begin == end) return;
  begin->score = scoreOf(*begin);
  ScoredMove* sortedEnd = begin;
  for (ScoredMove* p = begin + 1; p < end; ++p) {
    const int32_t score = scoreOf(*p);
    p->score = score;
    if (score < limit) continue;
    const Move move = p->move;
    *p = *++sortedEnd;
    ScoredMove* q = sortedEnd;
    if (begin->score < score) {
      // A new best goes to the front; otherwise begin stops the shift, and
      // the inner loop needs no bound test.
      for (; q != begin; --q) *q = *(q - 1);
    } else {
      for (; (q - 1)->score < score; --q) *q = *(q - 1);
    }
    *q = ScoredMove{move, score};
  }
}

}  // namespace

void MovePicker::scoreCaptures() {
  for (ScoredMove* p = cursor_; p < end_; ++p) {
    const Square to = moveTo(p->move);
    const Piece captured = b_.pieceOn(to);
    p->score = OrderingValue[captured] +
               h_.captureHistory[b_.pieceOn(moveFrom(p->move))][to][typeOf(captured)] / 16;
  }
}

void MovePicker::scoreAndSortQuiets() {
  const PieceToHistory* s1 = continuation_[0];
  const PieceToHistory* s2 = continuation_[1];
  const PieceToHistory* s4 = continuation_[2];
  const HistoryEntry* mainHistory = h_.mainHistory[b_.sideToMove];
  const Board& b = b_;
  insertionSortScored(cursor_, end_, -MP_QUIET_SORT * depth_, [&](const ScoredMove& e) {
    const Move m = e.move;
    const Piece pc = b.pieceOn(moveFrom(m));
    const Square to = moveTo(m);
    return mainHistory[m & 4095] + continuationRead(s1, pc, to) + continuationRead(s2, pc, to) +
           continuationRead(s4, pc, to);
  });
}

// Captures first (most valuable victim, then least valuable attacker), so
// the 2^28 offset lifts them over any history value.
void MovePicker::scoreEvasions() {
  const HistoryEntry* mainHistory = h_.mainHistory[b_.sideToMove];
  for (ScoredMove* p = cursor_; p < end_; ++p) {
    const Move m = p->move;
    if (isCaptureMove(b_, m))
      p->score = OrderingValue[b_.pieceOn(moveTo(m))] - typeOf(b_.pieceOn(moveFrom(m))) + 268435457;
    else
      p->score = mainHistory[m & 4095];
  }
}

// Highest score from the cursor on, first among equals, swapped to the
// cursor.
inline Move MovePicker::pickBest() {
  ScoredMove* best = cursor_;
  for (ScoredMove* p = best + 1; p < end_; ++p)
    if (p->score > best->score) best = p;
  ScoredMove tmp = *best;
  *best = *cursor_;
  *cursor_ = tmp;
  ++cursor_;
  return tmp.move;
}

void partialInsertionSort(ScoredMove* begin, ScoredMove* end, int limit) {
  insertionSortScored(begin, end, limit, [](const ScoredMove& e) { return e.score; });
}

Move MovePicker::nextStage(bool skipQuiets) {
  Move m;
  switch (stage_) {
    case MAIN_TT:
    case EVASION_TT:
    case QCHECK_TT:
    case QCAPTURE_TT:
    case PROBCUT_TT:
      ++stage_;
      return ttMove_;

    // ---- main kind ----
    case CAPTURE_INIT:
      cursor_ = badCapturesEnd_ = moves_;
      end_ = generateCaptures(b_, cursor_);
      scoreCaptures();
      ++stage_;
      [[fallthrough]];
    case GOOD_CAPTURES:
      while (cursor_ < end_) {
        ScoredMove* picked = cursor_;
        m = pickBest();
        if (m == ttMove_) continue;
        // A losing capture of a valuable victim still comes early: the
        // allowed loss grows with the ordering score.
        if (seeGe(b_, m, -MP_GOOD_CAPTURE_SEE * picked->score / 1024)) return m;
        *badCapturesEnd_++ = *picked;
      }
      ++stage_;
      [[fallthrough]];
    case KILLER_1:
      ++stage_;
      m = killers_[0];
      if (m != MOVE_NONE && m != ttMove_ && isQuietCandidate(b_, m) && isPseudoLegal(b_, m)) return m;
      [[fallthrough]];
    case KILLER_2:
      ++stage_;
      m = killers_[1];
      if (m != MOVE_NONE && m != ttMove_ && isQuietCandidate(b_, m) && isPseudoLegal(b_, m)) return m;
      [[fallthrough]];
    case COUNTER_MOVE:
      ++stage_;
      m = counterMove_;
      if (m != MOVE_NONE && m != ttMove_ && m != killers_[0] && m != killers_[1] && isQuietCandidate(b_, m) &&
          isPseudoLegal(b_, m))
        return m;
      [[fallthrough]];
    case QUIET_INIT:
      cursor_ = badCapturesEnd_;
      if (skipQuiets) {
        // Nothing of the quiet stage would be returned; spare the generation.
        end_ = cursor_;
      } else {
        end_ = generateQuiets(b_, cursor_);
        scoreAndSortQuiets();
      }
      ++stage_;
      [[fallthrough]];
    case QUIETS:
      if (!skipQuiets) {
        while (cursor_ < end_) {
          m = (cursor_++)->move;
          if (m != ttMove_ && m != killers_[0] && m != killers_[1] && m != counterMove_) return m;
        }
      }
      cursor_ = moves_;
      ++stage_;
      [[fallthrough]];
    case BAD_CAPTURES:
      if (cursor_ < badCapturesEnd_) return (cursor_++)->move;
      stage_ = PICKER_DONE;
      return MOVE_NONE;

    // ---- evasions ----
    case EVASION_INIT:
      cursor_ = moves_;
      end_ = generateEvasions(b_, cursor_);
      scoreEvasions();
      ++stage_;
      [[fallthrough]];
    case EVASIONS:
      while (cursor_ < end_) {
        m = pickBest();
        if (m != ttMove_) return m;
      }
      stage_ = PICKER_DONE;
      return MOVE_NONE;

    // ---- quiescence with checks (depth 0) ----
    case QCHECK_CAPTURE_INIT:
      cursor_ = moves_;
      end_ = generateCaptures(b_, cursor_);
      scoreCaptures();
      ++stage_;
      [[fallthrough]];
    case QCHECK_CAPTURES:
      while (cursor_ < end_) {
        m = pickBest();
        if (m != ttMove_) return m;
      }
      ++stage_;
      [[fallthrough]];
    case QUIET_CHECK_INIT:
      cursor_ = moves_;
      end_ = generateQuietChecks(b_, cursor_);
      ++stage_;
      [[fallthrough]];
    case QUIET_CHECKS:
      while (cursor_ < end_) {
        m = (cursor_++)->move;
        if (m != ttMove_) return m;
      }
      stage_ = PICKER_DONE;
      return MOVE_NONE;

    // ---- quiescence, captures only ----
    case QCAPTURE_INIT:
      cursor_ = moves_;
      end_ = generateCaptures(b_, cursor_);
      scoreCaptures();
      ++stage_;
      [[fallthrough]];
    case QCAPTURES:
      while (cursor_ < end_) {
        m = pickBest();
        if (m == ttMove_) continue;
        // Deep in quiescence only recaptures resolve anything quickly.
        if (depth_ <= -5 && moveTo(m) != recaptureSquare_) continue;
        return m;
      }
      stage_ = PICKER_DONE;
      return MOVE_NONE;

    // ---- ProbCut ----
    case PROBCUT_INIT:
      cursor_ = moves_;
      end_ = generateCaptures(b_, cursor_);
      scoreCaptures();
      ++stage_;
      [[fallthrough]];
    case PROBCUT_CAPTURES:
      while (cursor_ < end_) {
        m = pickBest();
        if (m != ttMove_ && seeGe(b_, m, threshold_)) return m;
      }
      stage_ = PICKER_DONE;
      return MOVE_NONE;

    default:
      return MOVE_NONE;
  }
}

}  // namespace tarq
