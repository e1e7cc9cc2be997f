// Legality tests and static exchange evaluation on the current position.
#pragma once

#include "board/board.h"
#include "platform/require.h"

namespace tarq {

// Any 32-bit value may be passed (table moves, killers from other positions).
// En passant and promotions are tested completely (pins included), so for
// them pseudo-legal already means legal; other moves still need isLegal.
bool isPseudoLegal(const Board& b, Move m);
// REQUIRES: m pseudo-legal.
inline bool isLegal(const Board& b, Move m);
// What every pseudo-legal move has, as the generators make them (which
// isPseudoLegal, testing pins and attacked squares for some kinds, may
// refuse): one of the mover's pieces on the origin and, castling apart, none
// on the target. The REQUIRES checks use it to catch a move of another
// position.
inline bool movesOwnPiece(const Board& b, Move m) {
  const Piece pc = b.board[moveFrom(m)];
  return pc != NO_PIECE && colorOf(pc) == b.sideToMove &&
         (moveType(m) == MT_CASTLING || !(b.pieces[b.sideToMove] & squareBB(moveTo(m))));
}
// The en-passant and castling part of isLegal.
bool isSpecialMoveLegal(const Board& b, Move m);
// True if the static exchange value of m is at least threshold. Pieces
// count their middle-game values, the king none.
inline bool seeGe(const Board& b, Move m, Value threshold);
// seeGe's exchange, for a normal move whose answer the two pieces' values
// leave open: swap > 0 as seeGe computes it.
bool seeGeExchange(const Board& b, Move m, int swap);

// Inline because the search asks it of nearly every move it makes; only the
// rare special moves leave the fast path.
inline bool isLegal(const Board& b, Move m) {
  TARQ_REQUIRE(movesOwnPiece(b, m));
  if (moveType(m) >= MT_EN_PASSANT) return isSpecialMoveLegal(b, m);
  const int us = b.sideToMove;
  const Square f = moveFrom(m), t = moveTo(m);
  const Square ks = b.kingSquare(us);
  if (f == ks) return enemyAttackersTo(b, us, t) == 0;
  if (b.st->pinned & squareBB(f)) return (LineMask[f][t] & squareBB(ks)) != 0;
  return true;
}

// Inline because the search asks it of most moves it prunes, and many
// answers follow from the captured piece's and the mover's values alone.
inline bool seeGe(const Board& b, Move m, Value threshold) {
  if (moveType(m) != MT_NORMAL) return threshold <= 0;
  int swap = PieceValueMg[typeOf(b.board[moveTo(m)])] - threshold;
  if (swap < 0) return false;
  swap = PieceValueMg[typeOf(b.board[moveFrom(m)])] - swap;
  if (swap <= 0) return true;
  return seeGeExchange(b, m, swap);
}

}  // namespace tarq
