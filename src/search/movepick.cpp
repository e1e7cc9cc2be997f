#include "search/movepick.h"

#include "board/legality.h"
#include "board/movegen.h"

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

bool isCapture(const Board& b, Move m) {
  const int t = moveType(m);
  if (t == MT_EN_PASSANT) return true;
  if (t == MT_CASTLING) return false;
  return b.pieceOn(moveTo(m)) != NO_PIECE;
}

void scoreCaptures(const Board& b, const HistoryBlock& h, ScoredMove* begin, ScoredMove* end) {
  for (ScoredMove* p = begin; p < end; ++p) {
    const Square to = moveTo(p->move);
    const Piece captured = b.pieceOn(to);
    p->score = OrderingValue[captured] +
               h.capture[b.pieceOn(moveFrom(p->move))][to][typeOf(captured)] / 16;
  }
}

void scoreQuiets(const Board& b, const HistoryBlock& h, ScoredMove* begin, ScoredMove* end) {
  const PlyState* ss = b.st;
  const SequenceSubTable* s1 = (ss - 1)->sequenceTable;
  const SequenceSubTable* s2 = (ss - 2)->sequenceTable;
  const SequenceSubTable* s4 = (ss - 4)->sequenceTable;
  const int32_t* quiet = h.quiet[b.sideToMove];
  for (ScoredMove* p = begin; p < end; ++p) {
    const Move m = p->move;
    const Piece pc = b.pieceOn(moveFrom(m));
    const Square to = moveTo(m);
    p->score = quiet[m & 4095] + sequenceRead(s1, pc, to) + sequenceRead(s2, pc, to) +
               sequenceRead(s4, pc, to);
  }
}

// Captures first (most valuable victim, then least valuable attacker), so
// the 2^28 offset lifts them over any history value.
void scoreEvasions(const Board& b, const HistoryBlock& h, ScoredMove* begin, ScoredMove* end) {
  const int32_t* quiet = h.quiet[b.sideToMove];
  for (ScoredMove* p = begin; p < end; ++p) {
    const Move m = p->move;
    if (isCapture(b, m))
      p->score = OrderingValue[b.pieceOn(moveTo(m))] - typeOf(b.pieceOn(moveFrom(m))) + 268435457;
    else
      p->score = quiet[m & 4095];
  }
}

// Highest score from cursor on, first among equals, swapped to the cursor.
inline Move pickBest(PlyState* ss) {
  PlyState::SelectorState& sel = ss->selector;
  ScoredMove* best = sel.cursor;
  for (ScoredMove* p = best + 1; p < ss->end; ++p)
    if (p->score > best->score) best = p;
  ScoredMove tmp = *best;
  *best = *sel.cursor;
  *sel.cursor = tmp;
  ++sel.cursor;
  return tmp.move;
}

inline ScoredMove* listStart(const PlyState* ss) { return (ss - 1)->end; }

// Until a stage generates, the node's list is empty; children that run
// meanwhile (after the table move) start their lists right here.
inline void emptyList(PlyState* ss) {
  ss->selector.cursor = ss->end = ss->selector.badCapturesEnd = listStart(ss);
}

}  // namespace

void partialInsertionSort(ScoredMove* begin, ScoredMove* end, int limit) {
  if (begin == end) return;
  ScoredMove* sortedEnd = begin;
  for (ScoredMove* p = begin + 1; p < end; ++p) {
    if (p->score < limit) continue;
    ScoredMove tmp = *p;
    *p = *++sortedEnd;
    ScoredMove* q = sortedEnd;
    if (begin->score < tmp.score) {
      // A new best goes to the front; otherwise begin stops the shift, and
      // the inner loop needs no bound test.
      for (; q != begin; --q) *q = *(q - 1);
    } else {
      for (; (q - 1)->score < tmp.score; --q) *q = *(q - 1);
    }
    *q = tmp;
  }
}

void initMainSelector(Board& b, const HistoryBlock& h, Move ttMove, Depth depth) {
  PlyState* ss = b.st;
  PlyState::SelectorState& sel = ss->selector;
  emptyList(ss);
  const Square prevTo = moveTo((ss - 1)->currentMove);
  sel.counterMove = h.counter[b.pieceOn(prevTo)][prevTo];
  sel.killer1 = ss->killer1;
  sel.killer2 = ss->killer2;
  sel.depth = depth;
  const bool valid = ttMove != MOVE_NONE && isPseudoLegal(b, ttMove);
  sel.ttMove = valid ? ttMove : MOVE_NONE;
  sel.stage = valid ? MAIN_TT : CAPTURE_INIT;
}

void initEvasionSelector(Board& b, Move ttMove) {
  PlyState* ss = b.st;
  PlyState::SelectorState& sel = ss->selector;
  emptyList(ss);
  const bool valid = ttMove != MOVE_NONE && isPseudoLegal(b, ttMove);
  sel.ttMove = valid ? ttMove : MOVE_NONE;
  sel.stage = valid ? EVASION_TT : EVASION_INIT;
}

void initQuiescenceSelector(Board& b, Move ttMove, Depth depth, Square recaptureSquare) {
  PlyState* ss = b.st;
  PlyState::SelectorState& sel = ss->selector;
  emptyList(ss);
  sel.depth = depth;
  sel.threshold = recaptureSquare;  // the threshold field is free in quiescence
  const bool valid = ttMove != MOVE_NONE && (moveTo(ttMove) == recaptureSquare || depth > -5) &&
                     isPseudoLegal(b, ttMove);
  sel.ttMove = valid ? ttMove : MOVE_NONE;
  if (depth == 0)
    sel.stage = valid ? QCHECK_TT : QCHECK_CAPTURE_INIT;
  else
    sel.stage = valid ? QCAPTURE_TT : QCAPTURE_INIT;
}

void initProbCutSelector(Board& b, Move ttMove, Value threshold) {
  PlyState* ss = b.st;
  PlyState::SelectorState& sel = ss->selector;
  emptyList(ss);
  sel.threshold = threshold;
  const bool valid = ttMove != MOVE_NONE && isCapture(b, ttMove) && isPseudoLegal(b, ttMove) &&
                     seeGe(b, ttMove, threshold);
  sel.ttMove = valid ? ttMove : MOVE_NONE;
  sel.stage = valid ? PROBCUT_TT : PROBCUT_INIT;
}

Move nextMove(Board& b, const HistoryBlock& h, bool skipQuiets) {
  PlyState* ss = b.st;
  PlyState::SelectorState& sel = ss->selector;
  Move m;
  switch (sel.stage) {
    // ---- main kind ----
    case MAIN_TT:
    case EVASION_TT:
    case QCHECK_TT:
    case QCAPTURE_TT:
    case PROBCUT_TT:
      ++sel.stage;
      return sel.ttMove;

    case CAPTURE_INIT:
      sel.cursor = sel.badCapturesEnd = listStart(ss);
      ss->end = generateCaptures(b, sel.cursor);
      scoreCaptures(b, h, sel.cursor, ss->end);
      ++sel.stage;
      [[fallthrough]];
    case GOOD_CAPTURES:
      while (sel.cursor < ss->end) {
        ScoredMove* picked = sel.cursor;
        m = pickBest(ss);
        if (m == sel.ttMove) continue;
        // A losing capture of a valuable victim still comes early: the
        // allowed loss grows with the ordering score.
        if (seeGe(b, m, -55 * picked->score / 1024)) return m;
        *sel.badCapturesEnd++ = *picked;
      }
      ++sel.stage;
      [[fallthrough]];
    case KILLER_1:
      ++sel.stage;
      m = sel.killer1;
      if (m != MOVE_NONE && m != sel.ttMove && isQuietCandidate(b, m) && isPseudoLegal(b, m)) return m;
      [[fallthrough]];
    case KILLER_2:
      ++sel.stage;
      m = sel.killer2;
      if (m != MOVE_NONE && m != sel.ttMove && isQuietCandidate(b, m) && isPseudoLegal(b, m)) return m;
      [[fallthrough]];
    case COUNTER_MOVE:
      ++sel.stage;
      m = sel.counterMove;
      if (m != MOVE_NONE && m != sel.ttMove && m != sel.killer1 && m != sel.killer2 &&
          isQuietCandidate(b, m) && isPseudoLegal(b, m))
        return m;
      [[fallthrough]];
    case QUIET_INIT:
      sel.cursor = sel.badCapturesEnd;
      if (skipQuiets) {
        // Nothing of the quiet stage would be returned; spare the generation.
        ss->end = sel.cursor;
      } else {
        ss->end = generateQuiets(b, sel.cursor);
        scoreQuiets(b, h, sel.cursor, ss->end);
        partialInsertionSort(sel.cursor, ss->end, -4000 * sel.depth);
      }
      ++sel.stage;
      [[fallthrough]];
    case QUIETS:
      if (!skipQuiets) {
        while (sel.cursor < ss->end) {
          m = (sel.cursor++)->move;
          if (m != sel.ttMove && m != sel.killer1 && m != sel.killer2 && m != sel.counterMove)
            return m;
        }
      }
      sel.cursor = listStart(ss);
      ++sel.stage;
      [[fallthrough]];
    case BAD_CAPTURES:
      if (sel.cursor < sel.badCapturesEnd) return (sel.cursor++)->move;
      sel.stage = SELECTOR_DONE;
      return MOVE_NONE;

    // ---- evasions ----
    case EVASION_INIT:
      sel.cursor = listStart(ss);
      ss->end = generateEvasions(b, sel.cursor);
      scoreEvasions(b, h, sel.cursor, ss->end);
      ++sel.stage;
      [[fallthrough]];
    case EVASIONS:
      while (sel.cursor < ss->end) {
        m = pickBest(ss);
        if (m != sel.ttMove) return m;
      }
      sel.stage = SELECTOR_DONE;
      return MOVE_NONE;

    // ---- quiescence with checks (depth 0) ----
    case QCHECK_CAPTURE_INIT:
      sel.cursor = listStart(ss);
      ss->end = generateCaptures(b, sel.cursor);
      scoreCaptures(b, h, sel.cursor, ss->end);
      ++sel.stage;
      [[fallthrough]];
    case QCHECK_CAPTURES:
      while (sel.cursor < ss->end) {
        m = pickBest(ss);
        if (m != sel.ttMove) return m;
      }
      ++sel.stage;
      [[fallthrough]];
    case QUIET_CHECK_INIT:
      sel.cursor = listStart(ss);
      ss->end = generateQuietChecks(b, sel.cursor);
      ++sel.stage;
      [[fallthrough]];
    case QUIET_CHECKS:
      while (sel.cursor < ss->end) {
        m = (sel.cursor++)->move;
        if (m != sel.ttMove) return m;
      }
      sel.stage = SELECTOR_DONE;
      return MOVE_NONE;

    // ---- quiescence, captures only ----
    case QCAPTURE_INIT:
      sel.cursor = listStart(ss);
      ss->end = generateCaptures(b, sel.cursor);
      scoreCaptures(b, h, sel.cursor, ss->end);
      ++sel.stage;
      [[fallthrough]];
    case QCAPTURES:
      while (sel.cursor < ss->end) {
        m = pickBest(ss);
        if (m == sel.ttMove) continue;
        // Deep in quiescence only recaptures resolve anything quickly.
        if (sel.depth <= -5 && moveTo(m) != sel.threshold) continue;
        return m;
      }
      sel.stage = SELECTOR_DONE;
      return MOVE_NONE;

    // ---- ProbCut ----
    case PROBCUT_INIT:
      sel.cursor = listStart(ss);
      ss->end = generateCaptures(b, sel.cursor);
      scoreCaptures(b, h, sel.cursor, ss->end);
      ++sel.stage;
      [[fallthrough]];
    case PROBCUT_CAPTURES:
      while (sel.cursor < ss->end) {
        m = pickBest(ss);
        if (m != sel.ttMove && seeGe(b, m, sel.threshold)) return m;
      }
      sel.stage = SELECTOR_DONE;
      return MOVE_NONE;

    default:
      return MOVE_NONE;
  }
}

}  // namespace tarq
