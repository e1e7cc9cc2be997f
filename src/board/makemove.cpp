// Making and unmaking moves. Every redundant representation (board array,
// bitboards, piece lists, keys, scores) is updated from the few pieces that
// change; nothing is recomputed from scratch except the check information.
#include "board/makemove.h"

#include <atomic>
#include <cstring>

namespace tarq {

namespace {

inline uint32_t loadNpm(const PlyState* st) {
  uint32_t v;
  std::memcpy(&v, st->nonPawnMaterial, sizeof v);
  return v;
}
inline void storeNpm(PlyState* st, uint32_t v) { std::memcpy(st->nonPawnMaterial, &v, sizeof v); }

// Removes square s from piece p's list: the list's last entry takes its slot.
inline void listRemove(Board& b, Piece p, Square s) {
  int slot = b.pieceListIndex[s];
  int last = --b.pieceListEnd[p];
  Square moved = b.pieceList[last];
  b.pieceList[slot] = uint8_t(moved);
  b.pieceListIndex[moved] = uint8_t(slot);
  b.pieceList[last] = SQ_NONE;
}

// The castled rook becomes the last entry of its list.
inline void listRookToEnd(Board& b, Piece rook, Square s) {
  int slot = b.pieceListIndex[s];
  int last = b.pieceListEnd[rook] - 1;
  if (slot == last) return;
  Square other = b.pieceList[last];
  b.pieceList[last] = uint8_t(s);
  b.pieceList[slot] = uint8_t(other);
  b.pieceListIndex[s] = uint8_t(last);
  b.pieceListIndex[other] = uint8_t(slot);
}

inline Square castlingKingTarget(Square f, Square t) { return makeSquare(t > f ? 6 : 2, rankOf(f)); }
inline Square castlingRookTarget(Square f, Square t) { return makeSquare(t > f ? 5 : 3, rankOf(f)); }

// Carries the castling king and rook from their squares to the others, for
// making and unmaking alike. Origins are cleared before destinations are set
// because in Chess960 they may overlap; the rook's list entry ends up last.
inline void relocateCastlingPair(Board& b, int us, Piece king, Piece rook, Square kingFrom, Square rookFrom,
                                 Square kingTo, Square rookTo) {
  const Bitboard kFromBB = squareBB(kingFrom), rFromBB = squareBB(rookFrom);
  const Bitboard kToBB = squareBB(kingTo), rToBB = squareBB(rookTo);
  b.board[kingFrom] = b.board[rookFrom] = NO_PIECE;
  b.board[kingTo] = uint8_t(king);
  b.board[rookTo] = uint8_t(rook);
  const int kingSlot = b.pieceListIndex[kingFrom], rookSlot = b.pieceListIndex[rookFrom];
  b.pieceList[kingSlot] = uint8_t(kingTo);
  b.pieceList[rookSlot] = uint8_t(rookTo);
  b.pieceListIndex[kingTo] = uint8_t(kingSlot);
  b.pieceListIndex[rookTo] = uint8_t(rookSlot);
  listRookToEnd(b, rook, rookTo);
  b.pieces[us] = (b.pieces[us] & ~(kFromBB | rFromBB)) | kToBB | rToBB;
  b.pieces[KING] = (b.pieces[KING] & ~kFromBB) | kToBB;
  b.pieces[ROOK] = (b.pieces[ROOK] & ~rFromBB) | rToBB;
}

}  // namespace

bool specialMoveGivesCheck(const Board& b, Move m) {
  const PlyState* st = b.st;
  Square f = moveFrom(m), t = moveTo(m);
  Square ks = st->enemyKingSquare;
  int type = moveType(m);
  int us = b.sideToMove;
  Bitboard occ = (b.occupied() ^ squareBB(f)) | squareBB(t);
  if (type == MT_EN_PASSANT) {
    occ ^= squareBB(us == WHITE ? t - 8 : t + 8);
    return ((bishopAttacks(ks, occ) & (b.pieces[BISHOP] | b.pieces[QUEEN])) |
            (rookAttacks(ks, occ) & (b.pieces[ROOK] | b.pieces[QUEEN]))) &
           b.pieces[us];
  }
  if (type == MT_CASTLING) {
    Square kt = castlingKingTarget(f, t), rt = castlingRookTarget(f, t);
    Bitboard after = (b.occupied() ^ squareBB(f) ^ squareBB(t)) | squareBB(kt) | squareBB(rt);
    return rookAttacks(rt, after) & squareBB(ks);
  }
  Bitboard att;
  switch (promotionType(m)) {
    case KNIGHT: att = KnightAttacks[t]; break;
    case BISHOP: att = bishopAttacks(t, occ); break;
    case ROOK: att = rookAttacks(t, occ); break;
    default: att = queenAttacks(t, occ); break;
  }
  return att & squareBB(ks);
}

namespace {

// Everything of doMove but the check information; inlined into both
// callers, which make every move of a search.
[[gnu::always_inline]] inline void doMoveWithoutCheckInfo(Board& b, Move m) {
  TARQ_REQUIRE(b.st + 1 < b.stateEnd);
  TARQ_REQUIRE(isPseudoLegal(b, m) && isLegal(b, m));
  TARQ_REQUIRE(b.st->givesCheck == givesCheck(b, m));
  PlyState* prev = b.st;
  PlyState* st = prev + 1;
  Square f = moveFrom(m), t = moveTo(m);
  Bitboard fromBB = squareBB(f), toBB = squareBB(t);
  int type = moveType(m);
  int us = b.sideToMove, them = us ^ 1;
  Piece pc = b.board[f];
  Piece captured = b.board[t];

  // 1-4. The new record starts from the old keys and scores. The key and
  // the score change with every move and are kept in registers; the fields
  // that most moves leave alone are copied now and changed in place by the
  // moves that change them, rather than held across the whole function.
  uint64_t key = prev->key ^ ZobristSide;
  Score psq = prev->psqScore;
  st->pawnKey = prev->pawnKey;
  st->materialKey = prev->materialKey;
  storeNpm(st, loadNpm(prev));
  st->rule50 = prev->rule50 + 1;
  // Other threads sum the counters while this one searches: a relaxed
  // atomic store (a plain move on x86) keeps that read well defined.
  std::atomic_ref<uint64_t>(b.nodes).store(b.nodes + 1, std::memory_order_relaxed);
  st->pliesFromNull = uint16_t(prev->pliesFromNull + 1);

  uint8_t rights = prev->castlingRights;
  if (rights) {
    uint8_t lost = (b.castlingRightsMask[f] | b.castlingRightsMask[t]) & rights;
    if (lost) {
      rights ^= lost;
      key ^= ZobristCastling[lost];
    }
  }
  st->castlingRights = rights;
  if (prev->epSquare != SQ_NONE) key ^= ZobristEnPassant[fileOf(prev->epSquare)];
  st->epSquare = SQ_NONE;

  if (type == MT_CASTLING) {
    // 8. King on f, own rook on t.
    Piece rook = captured;
    Square kt = castlingKingTarget(f, t), rt = castlingRookTarget(f, t);
    captured = NO_PIECE;
    relocateCastlingPair(b, us, pc, rook, f, t, kt, rt);
    key ^= ZobristPsq[pc][f] ^ ZobristPsq[rook][t] ^ ZobristPsq[pc][kt] ^ ZobristPsq[rook][rt];
    psq += PsqTable[pc][kt].score + PsqTable[rook][rt].score - PsqTable[pc][f].score - PsqTable[rook][t].score;
  } else {
    if (captured) {
      // 6. Capture.
      int ct = typeOf(captured);
      b.pieces[them] ^= toBB;
      b.pieces[ct] ^= toBB;
      key ^= ZobristPsq[captured][t];
      if (ct == PAWN) st->pawnKey ^= ZobristPsq[captured][t];
      st->materialKey ^= ZobristPsq[captured][b.count(captured) - 1];
      psq -= PsqTable[captured][t].score;
      storeNpm(st, loadNpm(st) - PsqTable[captured][t].npm);
      st->rule50 = 0;
      listRemove(b, captured, t);
    }

    // 7. Move the piece; its list slot follows it.
    b.board[f] = NO_PIECE;
    b.board[t] = uint8_t(pc);
    b.pieces[typeOf(pc)] ^= fromBB | toBB;
    b.pieces[us] ^= fromBB | toBB;
    listMove(b, f, t);
    uint64_t moveKey = ZobristPsq[pc][f] ^ ZobristPsq[pc][t];
    key ^= moveKey;
    psq += PsqTable[pc][t].score - PsqTable[pc][f].score;

    if (typeOf(pc) == PAWN) {
      st->pawnKey ^= moveKey;
      st->rule50 = 0;
      if (type == MT_NORMAL) {
        if ((f ^ t) == 16) {
          Square e = (f + t) / 2;
          if (PawnAttacks[us][e] & b.pieces[them] & b.pieces[PAWN]) {
            st->epSquare = uint8_t(e);
            key ^= ZobristEnPassant[fileOf(e)];
          }
        }
      } else if (type == MT_EN_PASSANT) {
        Square c = us == WHITE ? t - 8 : t + 8;
        Piece theirPawn = makePiece(them, PAWN);
        b.board[c] = NO_PIECE;
        b.pieces[them] ^= squareBB(c);
        b.pieces[PAWN] ^= squareBB(c);
        listRemove(b, theirPawn, c);
        key ^= ZobristPsq[theirPawn][c];
        st->pawnKey ^= ZobristPsq[theirPawn][c];
        st->materialKey ^= ZobristPsq[theirPawn][b.count(theirPawn)];
        psq -= PsqTable[theirPawn][c].score;
        storeNpm(st, loadNpm(st) - PsqTable[theirPawn][c].npm);
        captured = theirPawn;
      } else {
        // Promotion: the pawn that just arrived on t is exchanged.
        Piece np = makePiece(us, promotionType(m));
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
        st->materialKey ^= ZobristPsq[np][b.count(np) - 1];
        psq += PsqTable[np][t].score;
        storeNpm(st, loadNpm(st) - PsqTable[pc][t].npm + PsqTable[np][t].npm);
      }
    }
  }

  // 9. The new record becomes current.
  b.sideToMove = them;
  b.st = st;
  st->key = key;
  st->psqScore = psq;
  st->capturedPiece = uint8_t(captured);
  st->move = m;
  st->movedPiece = uint8_t(pc);
  st->accumulatorReady = 0;

  // 10. Checkers: none unless givesCheck said so, then from the cached check
  // squares unless the move may have uncovered a slider.
  if (!prev->givesCheck)
    st->checkers = 0;
  else if (type == MT_NORMAL && !(prev->discoveredCheckCandidates & fromBB))
    st->checkers = prev->checkSquares[typeOf(pc)] & toBB;
  else
    st->checkers = attackersTo(b, prev->enemyKingSquare, b.occupied()) & b.pieces[us];
}

}  // namespace

void doMove(Board& b, Move m) {
  doMoveWithoutCheckInfo(b, m);
  updateCheckInfo(b);
}

void doMoveDeferChecks(Board& b, Move m) {
  doMoveWithoutCheckInfo(b, m);
  b.st->checkInfoDeferred = 1;
}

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
  listRemove(b, pc, t);
  b.pieces[PAWN] ^= fromBB;
  b.pieces[us] ^= fromBB | toBB;
  b.board[t] = NO_PIECE;
  b.board[f] = uint8_t(pawn);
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

  uint64_t key = prev->key ^ ZobristSide;
  if (prev->epSquare != SQ_NONE) key ^= ZobristEnPassant[fileOf(prev->epSquare)];
  st->key = key;
  st->epSquare = SQ_NONE;
  st->pawnKey = prev->pawnKey;
  st->materialKey = prev->materialKey;
  st->psqScore = prev->psqScore;
  storeNpm(st, loadNpm(prev));
  st->castlingRights = prev->castlingRights;
  st->capturedPiece = prev->capturedPiece;
  st->rule50 = prev->rule50 + 1;
  st->pliesFromNull = 0;
  st->checkers = 0;
  st->move = NULL_MOVE;
  st->movedPiece = NO_PIECE;
  st->accumulatorReady = 0;

  b.sideToMove ^= 1;
  b.st = st;
  updateCheckInfo(b);
}

void undoNullMove(Board& b) {
  TARQ_REQUIRE(b.st > b.stateBegin && b.st->move == NULL_MOVE);
  b.sideToMove ^= 1;
  --b.st;
}

}  // namespace tarq
