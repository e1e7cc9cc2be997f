// Making and unmaking moves. Every redundant representation (board array,
// bitboards, piece lists, keys, scores) is updated from the few pieces that
// change; nothing is recomputed from scratch except the check information.
#include "board/makemove.h"

namespace tarq {

namespace {

// The castled rook becomes the last entry of its list.
inline void listRookToEnd(Board& b, Piece rook, Square s) {
  // Exchanges slots with the list's last entry and corrects both index entries. With rooks listed
  // as [a1, h1] and s = a1, slot is 0 and last is 1, giving [h1, a1]. The order matters because
  // the move generators walk this list.
  int slot = b.pieceListIndex[s];
  int last = b.pieceListEnd[rook] - 1;
  if (slot == last) return;
  Square other = b.pieceList[last];
  b.pieceList[last] = uint8_t(s);
  b.pieceList[slot] = uint8_t(other);
  b.pieceListIndex[s] = uint8_t(last);
  b.pieceListIndex[other] = uint8_t(slot);
}

// For castling, t is the rook's own square on the king's rank, so t > f means the king side. King
// e1 (4) with rook h1 (7) gives file 6, g1; with rook a1 (0) it gives file 2, c1.
inline Square castlingKingTarget(Square f, Square t) { return makeSquare(t > f ? 6 : 2, rankOf(f)); }
inline Square castlingRookTarget(Square f, Square t) { return makeSquare(t > f ? 5 : 3, rankOf(f)); }

// Carries the castling king and rook from their squares to the others, for
// making and unmaking alike. Origins are cleared before destinations are set
// because in Chess960 they may overlap; the rook's list entry ends up last.
inline void relocateCastlingPair(Board& b, int us, Piece king, Piece rook, Square kingFrom, Square rookFrom,
                                 Square kingTo, Square rookTo) {
  const Bitboard kFromBB = squareBB(kingFrom), rFromBB = squareBB(rookFrom);
  const Bitboard kToBB = squareBB(kingTo), rToBB = squareBB(rookTo);
  // With king f1 and rook g1 each piece lands on the other's origin, so clearing afterwards would
  // erase both.
  b.board[kingFrom] = b.board[rookFrom] = NO_PIECE;
  b.board[kingTo] = uint8_t(king);
  b.board[rookTo] = uint8_t(rook);
  // Both slots are read before either index is written: when kingTo is rookFrom, writing the
  // king's index first would lose the rook's slot.
  const int kingSlot = b.pieceListIndex[kingFrom], rookSlot = b.pieceListIndex[rookFrom];
  b.pieceList[kingSlot] = uint8_t(kingTo);
  b.pieceList[rookSlot] = uint8_t(rookTo);
  b.pieceListIndex[kingTo] = uint8_t(kingSlot);
  b.pieceListIndex[rookTo] = uint8_t(rookSlot);
  // Looks the rook up through its index entry, so that entry must already be the one for rookTo.
  listRookToEnd(b, rook, rookTo);
  // Clearing and then setting also holds for a piece that does not move: a king already on g1
  // keeps its bit, where toggling from | to would drop it.
  b.pieces[us] = (b.pieces[us] & ~(kFromBB | rFromBB)) | kToBB | rToBB;
  b.pieces[KING] = (b.pieces[KING] & ~kFromBB) | kToBB;
  b.pieces[ROOK] = (b.pieces[ROOK] & ~rFromBB) | rToBB;
}

}  // namespace

// Runs after givesCheck has ruled out the cached direct and discovered checks, so each branch
// tests only what those miss: lines opened by the pawn taken en passant, the castled rook, and the
// promoted piece.
bool specialMoveGivesCheck(const Board& b, Move m) {
  const PlyState* st = b.st;
  Square f = moveFrom(m), t = moveTo(m);
  Square ks = st->enemyKingSquare;
  int type = moveType(m);
  int us = b.sideToMove;
  // The destination is set with OR because a capturing promotion finds it already occupied.
  Bitboard occ = (b.occupied() ^ squareBB(f)) | squareBB(t);
  if (type == MT_EN_PASSANT) {
    // The pawn taken stands one rank behind t: White capturing on e6 (44) empties e5 (36).
    occ ^= squareBB(us == WHITE ? t - 8 : t + 8);
    return ((bishopAttacks(ks, occ) & (b.pieces[BISHOP] | b.pieces[QUEEN])) |
            (rookAttacks(ks, occ) & (b.pieces[ROOK] | b.pieces[QUEEN]))) &
           b.pieces[us];
  }
  if (type == MT_CASTLING) {
    Square kt = castlingKingTarget(f, t), rt = castlingRookTarget(f, t);
    // Both origins are emptied before the targets are filled, so overlapping squares come out
    // occupied. Only the rook is tested, since a king cannot give check.
    Bitboard after = (b.occupied() ^ squareBB(f) ^ squareBB(t)) | squareBB(kt) | squareBB(rt);
    return rookAttacks(rt, after) & squareBB(ks);
  }
  Bitboard att;
  // The attacks use the occupancy without the pawn, so a queen made by e7-e8 sees back through e7
  // to a king on e5.
  switch (promotionType(m)) {
    case KNIGHT: att = KnightAttacks[t]; break;
    case BISHOP: att = bishopAttacks(t, occ); break;
    case ROOK: att = rookAttacks(t, occ); break;
    default: att = queenAttacks(t, occ); break;
  }
  return att & squareBB(ks);
}

// Looks for attackers of the side not to move, so it finds the mover's pieces only once
// closeRecord has flipped the side.
Bitboard checkersOf(const Board& b, Square ks) {
  return attackersTo(b, ks, b.occupied()) & b.pieces[b.sideToMove ^ 1];
}

void doSpecialMove(Board& b, Move m) {
  TARQ_REQUIRE(moveType(m) != MT_NORMAL);
  PlyState* const prev = b.st;
  PlyState* const st = prev + 1;
  const Square f = moveFrom(m), t = moveTo(m);
  const Bitboard fromBB = squareBB(f), toBB = squareBB(t);
  const int type = moveType(m);
  const int us = b.sideToMove, them = us ^ 1;
  const Piece pc = b.board[f];
  // Holds our own rook when castling and NO_PIECE for en passant, whose victim is not on t; both
  // cases set it again below.
  Piece captured = b.board[t];
  uint64_t key = openRecord(b, prev, st, f, t);
  Score psq = prev->psqScore;

  if (type == MT_CASTLING) {
    // King on f, own rook on t.
    const Piece rook = captured;
    const Square kt = castlingKingTarget(f, t), rt = castlingRookTarget(f, t);
    captured = NO_PIECE;
    relocateCastlingPair(b, us, pc, rook, f, t, kt, rt);
    // A piece whose origin and target coincide toggles the same key twice, which cancels out.
    key ^= ZobristPsq[pc][f] ^ ZobristPsq[rook][t] ^ ZobristPsq[pc][kt] ^ ZobristPsq[rook][rt];
    psq += PsqTable[pc][kt].score + PsqTable[rook][rt].score - PsqTable[pc][f].score - PsqTable[rook][t].score;
  } else {
    // A pawn move: en passant or a promotion (a capture or not).
    if (captured) removeCaptured(b, st, captured, t, key, psq);
    b.board[f] = NO_PIECE;
    b.board[t] = uint8_t(pc);
    b.pieces[PAWN] ^= fromBB | toBB;
    b.pieces[us] ^= fromBB | toBB;
    listMove(b, f, t);
    const uint64_t moveKey = ZobristPsq[pc][f] ^ ZobristPsq[pc][t];
    key ^= moveKey;
    psq += PsqTable[pc][t].score - PsqTable[pc][f].score;
    // Both squares are toggled here even for a promotion; the exchange below then takes the pawn
    // on t out again, leaving just its departure from f.
    st->pawnKey ^= moveKey;
    st->rule50 = 0;
    if (type == MT_EN_PASSANT) {
      const Square c = us == WHITE ? t - 8 : t + 8;
      const Piece theirPawn = makePiece(them, PAWN);
      b.board[c] = NO_PIECE;
      b.pieces[them] ^= squareBB(c);
      b.pieces[PAWN] ^= squareBB(c);
      listRemove(b, theirPawn, c);
      key ^= ZobristPsq[theirPawn][c];
      st->pawnKey ^= ZobristPsq[theirPawn][c];
      // Has to follow listRemove: with five pawns before, the count is now 4, and entry 4 is the
      // one that stood for the fifth pawn. removeCaptured reaches the same entry with count - 1
      // before removing.
      st->materialKey ^= ZobristPsq[theirPawn][b.count(theirPawn)];
      psq -= PsqTable[theirPawn][c].score;
      storeNpm(st, loadNpm(st) - PsqTable[theirPawn][c].npm);
      // Recorded so that undoMove has a piece to put back, on c and not on t.
      captured = theirPawn;
    } else {
      // Promotion: the pawn that just arrived on t is exchanged.
      const Piece np = makePiece(us, promotionType(m));
      // The bitboard of our colour is left alone, since t stays occupied by our side throughout
      // the exchange.
      b.pieces[PAWN] ^= toBB;
      listRemove(b, pc, t);
      key ^= ZobristPsq[pc][t];
      st->pawnKey ^= ZobristPsq[pc][t];
      st->materialKey ^= ZobristPsq[pc][b.count(pc)];
      psq -= PsqTable[pc][t].score;
      b.pieces[typeOf(np)] ^= toBB;
      b.board[t] = uint8_t(np);
      listAppend(b, np, t);
      key ^= ZobristPsq[np][t];
      // The new piece is already listed, so its entry is count - 1: a second queen toggles entry
      // 1.
      st->materialKey ^= ZobristPsq[np][b.count(np) - 1];
      psq += PsqTable[np][t].score;
      storeNpm(st, loadNpm(st) - PsqTable[pc][t].npm + PsqTable[np][t].npm);
    }
  }
  // Must come before the checkers are computed, because it flips the side to move that checkersOf
  // relies on. From here b.st is the new record, hence the reads through prev below.
  closeRecord(b, st, m, pc, captured, key, psq);
  // A special move that checks may check by a piece other than the mover.
  st->checkers = prev->givesCheck ? checkersOf(b, prev->enemyKingSquare) : 0;
}

void doMove(Board& b, Move m) {
  doMoveDeferChecks(b, m);
  // Fills in at once what doMoveDeferChecks postponed, so the new record is ready for legality
  // tests and move generation.
  updateCheckInfo(b);
}

// undoMove has already given the turn back, so sideToMove is the castling side. The rook stays
// last in its list: [a1, h1] comes back as [h1, a1] after castling queen side and undoing it.
void undoCastling(Board& b, Move m) {
  const Square f = moveFrom(m), t = moveTo(m);
  const Square kt = castlingKingTarget(f, t), rt = castlingRookTarget(f, t);
  relocateCastlingPair(b, b.sideToMove, b.board[kt], b.board[rt], kt, rt, f, t);
}

void undoPromotion(Board& b, Move m, Piece captured) {
  const int us = b.sideToMove;
  const Square f = moveFrom(m), t = moveTo(m);
  const Bitboard fromBB = squareBB(f), toBB = squareBB(t);
  const Piece pc = b.board[t];
  const Piece pawn = makePiece(us, PAWN);
  b.pieces[typeOf(pc)] ^= toBB;
  // Must precede the return of a captured piece, which overwrites the index entry of t that this
  // lookup needs.
  listRemove(b, pc, t);
  b.pieces[PAWN] ^= fromBB;
  b.pieces[us] ^= fromBB | toBB;
  b.board[t] = NO_PIECE;
  b.board[f] = uint8_t(pawn);
  // The pawn goes to the end of its list, so it may return to another slot than the one it left.
  listAppend(b, pawn, f);
  if (captured) {
    b.board[t] = uint8_t(captured);
    b.pieces[us ^ 1] |= toBB;
    b.pieces[typeOf(captured)] |= toBB;
    listAppend(b, captured, t);
  }
}

void doNullMove(Board& b) {
  TARQ_REQUIRE(!b.inCheck());
  TARQ_REQUIRE(b.st + 1 < b.stateEnd);
  PlyState* prev = b.st;
  PlyState* st = prev + 1;

  // No piece moves and no right is lost, so only the side and an old en-passant square change the
  // key.
  uint64_t key = prev->key ^ ZobristSide;
  if (prev->epSquare != SQ_NONE) key ^= ZobristEnPassant[fileOf(prev->epSquare)];
  st->key = key;
  st->epSquare = SQ_NONE;
  st->pawnKey = prev->pawnKey;
  st->materialKey = prev->materialKey;
  st->psqScore = prev->psqScore;
  storeNpm(st, loadNpm(prev));
  st->castlingRights = prev->castlingRights;
  // Copied rather than cleared; undoNullMove puts no piece back, so it has no effect there.
  st->capturedPiece = prev->capturedPiece;
  st->rule50 = prev->rule50 + 1;
  // Restarts the count that openRecord raises with each move, while rule50 keeps running across
  // the pass.
  st->pliesFromNull = 0;
  st->checkers = 0;
  st->move = NULL_MOVE;
  st->movedPiece = NO_PIECE;
  st->accumulatorReady = 0;

  b.sideToMove ^= 1;
  b.st = st;
  // Receives only the board, so the side and the current record must both be switched first.
  updateCheckInfo(b);
}

// Passing left the board, lists and bitboards untouched, so stepping back to the old record
// restores everything.
void undoNullMove(Board& b) {
  TARQ_REQUIRE(b.st > b.stateBegin && b.st->move == NULL_MOVE);
  b.sideToMove ^= 1;
  --b.st;
}

}  // namespace tarq
