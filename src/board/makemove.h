// Making and unmaking moves. Strictly last-in first-out; keys, scores and
// check information are maintained incrementally.
#pragma once

#include "board/board.h"
#include "board/legality.h"
#include "platform/require.h"

namespace tarq {

// REQUIRES: m pseudo-legal.
inline bool givesCheck(const Board& b, Move m);
// The promotion, en-passant and castling part of givesCheck.
bool specialMoveGivesCheck(const Board& b, Move m);

// Inline because every move the search looks at is asked: direct and
// discovered checks come from the cached check information, and only
// special moves need attack generation.
inline bool givesCheck(const Board& b, Move m) {
  TARQ_REQUIRE(movesOwnPiece(b, m));
  const PlyState* st = b.st;
  const Square f = moveFrom(m), t = moveTo(m);
  if (st->checkSquares[typeOf(b.board[f])] & squareBB(t)) return true;
  if ((st->discoveredCheckCandidates & squareBB(f)) && !(LineMask[f][t] & squareBB(st->enemyKingSquare)))
    return true;
  return moveType(m) != MT_NORMAL && specialMoveGivesCheck(b, m);
}

// REQUIRES: m legal; b.st->givesCheck == givesCheck(b, m); room for one more
// PlyState above the current one.
void doMove(Board& b, Move m);
void undoMove(Board& b, Move m);

// Passes the move. Undo with undoNullMove. The caller prefetches the
// transposition table for the new key if it wants. Sets the current record's
// `end` to the previous record's (an empty move list for the passing ply), so
// it expects a record below the current one, as a worker's array has.
// REQUIRES: not in check; room for one more PlyState.
void doNullMove(Board& b);
void undoNullMove(Board& b);

}  // namespace tarq
