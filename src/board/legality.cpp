// Legality tests for moves from any source, and the static exchange test.
// All of them read the cached check and pin information of the current
// record and never make a move.
#include "board/legality.h"

#include "board/movegen.h"

namespace tarq {

namespace {

// With a single checker, a non-king move must block the line or take it.
inline bool resolvesCheck(const Board& b, Square to) {
  Bitboard checkers = b.st->checkers;
  if (!checkers) return true;
  if (moreThanOne(checkers)) return false;
  return (BetweenMask[b.kingSquare(b.sideToMove)][lsb(checkers)] | checkers) & squareBB(to);
}

inline bool sliderHitsKing(const Board& b, Square ks, Bitboard occ) {
  Bitboard them = b.pieces[b.sideToMove ^ 1];
  return (rookAttacks(ks, occ) & them & (b.pieces[ROOK] | b.pieces[QUEEN])) ||
         (bishopAttacks(ks, occ) & them & (b.pieces[BISHOP] | b.pieces[QUEEN]));
}

inline Bitboard attacksOfPiece(int type, Square s, Bitboard occ) {
  switch (type) {
    case KNIGHT: return KnightAttacks[s];
    case BISHOP: return bishopAttacks(s, occ);
    case ROOK: return rookAttacks(s, occ);
    default: return queenAttacks(s, occ);
  }
}

inline Square enPassantVictim(int us, Square to) { return us == WHITE ? to - 8 : to + 8; }

}  // namespace

bool isPseudoLegal(const Board& b, Move m) {
  int us = b.sideToMove, them = us ^ 1;
  Square f = moveFrom(m), t = moveTo(m);
  Piece pc = b.board[f];
  if (pc == NO_PIECE || colorOf(pc) != us) return false;
  Bitboard toBB = squareBB(t);
  Bitboard occ = b.occupied();
  const PlyState* st = b.st;
  int type = moveType(m);
  int up = us == WHITE ? 8 : -8;
  Bitboard lastRank = RankMask[us == WHITE ? 7 : 0];

  if (type == MT_NORMAL) {
    if (b.pieces[us] & toBB) return false;
    switch (typeOf(pc)) {
      case PAWN:
        if ((f ^ t) == 16) {
          if (rankOf(f) != (us == WHITE ? 1 : 6)) return false;
          if ((occ & toBB) || (occ & squareBB(f + up))) return false;
        } else {
          bool push = t == f + up && !(occ & toBB);
          bool capture = (PawnAttacks[us][f] & toBB & b.pieces[them]) != 0;
          if (!push && !capture) return false;
          if (toBB & (RankMask[0] | RankMask[7])) return false;
        }
        break;
      case KNIGHT:
      case BISHOP:
      case ROOK:
      case QUEEN:
        if (!(attacksOfPiece(typeOf(pc), f, occ) & toBB)) return false;
        break;
      default:  // king
        if (!(KingAttacks[f] & toBB)) return false;
        if (st->checkers) {
          Bitboard without = occ ^ squareBB(f);
          if (attackersTo(b, t, without) & b.pieces[them]) return false;
        }
        return true;
    }
    return resolvesCheck(b, t);
  }

  if (isPromotion(m)) {
    if (typeOf(pc) != PAWN || (b.pieces[us] & toBB) || !(toBB & lastRank)) return false;
    bool push = t == f + up && !(occ & toBB);
    bool capture = (PawnAttacks[us][f] & toBB & b.pieces[them]) != 0;
    if (!push && !capture) return false;
    if (!resolvesCheck(b, t)) return false;
    return !(st->pinned & squareBB(f)) || (LineMask[f][t] & squareBB(b.kingSquare(us)));
  }

  if (type == MT_EN_PASSANT) {
    Square victim = enPassantVictim(us, t);
    if ((occ & toBB) || t != st->epSquare || typeOf(pc) != PAWN) return false;
    if (!(PawnAttacks[us][f] & toBB) || b.board[victim] != makePiece(them, PAWN)) return false;
    // In check the capture must take the checker or block its line; a set-up
    // position may carry an en-passant square beside a check by another piece.
    if (st->checkers &&
        (moreThanOne(st->checkers) || (!(squareBB(victim) & st->checkers) && !resolvesCheck(b, t))))
      return false;
    Bitboard after = (occ ^ squareBB(f) ^ squareBB(victim)) | toBB;
    return !sliderHitsKing(b, b.kingSquare(us), after);
  }

  if (type == MT_CASTLING) {
    if (st->checkers) return false;
    for (int r = 2 * us; r <= 2 * us + 1; ++r)
      if (m == b.castlingMove[r] && (st->castlingRights & (1 << r)) && !(b.castlingPathMask[r] & occ) &&
          isCastlingSafe(b, r))
        return true;
    return false;
  }
  return false;
}

bool isSpecialMoveLegal(const Board& b, Move m) {
  // Castling was fully tested by the pseudo-legality test.
  if (moveType(m) == MT_CASTLING) return true;
  int us = b.sideToMove;
  Square f = moveFrom(m), t = moveTo(m);
  Bitboard after = (b.occupied() ^ squareBB(f) ^ squareBB(enPassantVictim(us, t))) | squareBB(t);
  return !sliderHitsKing(b, b.kingSquare(us), after);
}

bool seeGeExchange(const Board& b, Move m, int swap) {
  const Square f = moveFrom(m), t = moveTo(m);
  const PlyState* st = b.st;
  Bitboard occupied = (b.occupied() ^ squareBB(f)) ^ squareBB(t);
  int stm = colorOf(b.board[f]);
  // The only sliders that can ever reach t, directly or behind others: a
  // kind's attacks are generated only when there is one. A test whose
  // opponent has no piece that could ever recapture ends before any.
  const Bitboard diagonalSliders = BishopPseudoAttacks[t] & (b.pieces[BISHOP] | b.pieces[QUEEN]);
  const Bitboard straightSliders = RookPseudoAttacks[t] & (b.pieces[ROOK] | b.pieces[QUEEN]);
  Bitboard attackers = (KingAttacks[t] & b.pieces[KING]) | (KnightAttacks[t] & b.pieces[KNIGHT]) |
                       (PawnAttacks[WHITE][t] & b.pieces[BLACK] & b.pieces[PAWN]) |
                       (PawnAttacks[BLACK][t] & b.pieces[WHITE] & b.pieces[PAWN]);
  if (!((attackers | diagonalSliders | straightSliders) & b.pieces[stm ^ 1])) return true;
  // A line's attacks are generated only when it may hold a slider still on
  // the board and not yet counted: the mover itself, or sliders already
  // among the attackers, reveal nothing new.
  auto addDiagonal = [&] {
    if (diagonalSliders & occupied & ~attackers) attackers |= bishopAttacks(t, occupied) & diagonalSliders;
  };
  auto addStraight = [&] {
    if (straightSliders & occupied & ~attackers) attackers |= rookAttacks(t, occupied) & straightSliders;
  };
  addDiagonal();
  addStraight();
  int res = 1;

  for (;;) {
    stm ^= 1;
    attackers &= occupied;
    Bitboard stmAttackers = attackers & b.pieces[stm];
    if (!stmAttackers) break;
    // A pinned piece may join the exchange only once one of its pinners is gone.
    if ((stmAttackers & st->blockersForKing[stm]) && (st->pinners[stm] & occupied) == st->pinners[stm]) {
      stmAttackers &= ~st->blockersForKing[stm];
      if (!stmAttackers) break;
    }
    res ^= 1;

    Bitboard bb;
    if ((bb = stmAttackers & b.pieces[PAWN])) {
      if ((swap = PAWN_VALUE_MG - swap) < res) break;
      occupied ^= bb & -bb;
      addDiagonal();
    } else if ((bb = stmAttackers & b.pieces[KNIGHT])) {
      if ((swap = KNIGHT_VALUE_MG - swap) < res) break;
      occupied ^= bb & -bb;
    } else if ((bb = stmAttackers & b.pieces[BISHOP])) {
      if ((swap = BISHOP_VALUE_MG - swap) < res) break;
      occupied ^= bb & -bb;
      addDiagonal();
    } else if ((bb = stmAttackers & b.pieces[ROOK])) {
      if ((swap = ROOK_VALUE_MG - swap) < res) break;
      occupied ^= bb & -bb;
      addStraight();
    } else if ((bb = stmAttackers & b.pieces[QUEEN])) {
      if ((swap = QUEEN_VALUE_MG - swap) < res) break;
      occupied ^= bb & -bb;
      addDiagonal();
      addStraight();
    } else {
      // Only the king attacks: it may take only if nothing recaptures.
      return (attackers & ~b.pieces[stm]) ? res ^ 1 : res;
    }
  }
  return res;
}

}  // namespace tarq
