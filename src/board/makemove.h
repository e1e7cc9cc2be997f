// Making and unmaking moves. Strictly last-in first-out; keys, scores and
// check information are maintained incrementally.
#pragma once

#include <atomic>
#include <cstring>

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

// The key doMove(b, m) will give the new record, without making the move:
// the search asks for the child's table cluster with it before deciding
// whether to search the move at all. Every key change doMove makes is here
// (castling rights lost, the en-passant square cleared or set, castling,
// en passant, promotion), so the cluster fetched is the one probed.
// REQUIRES: m pseudo-legal.
inline uint64_t keyAfter(const Board& b, Move m) {
  const PlyState* st = b.st;
  const Square f = moveFrom(m), t = moveTo(m);
  const Piece pc = b.board[f];
  const Piece captured = b.board[t];
  const int type = moveType(m);
  uint64_t key = st->key ^ ZobristSide ^ ZobristPsq[pc][f];
  if (const uint8_t rights = st->castlingRights)
    key ^= ZobristCastling[(b.castlingRightsMask[f] | b.castlingRightsMask[t]) & rights];
  if (st->epSquare != SQ_NONE) key ^= ZobristEnPassant[fileOf(st->epSquare)];
  if (type == MT_NORMAL) {
    if (captured != NO_PIECE) key ^= ZobristPsq[captured][t];
    key ^= ZobristPsq[pc][t];
    // A double step sets the en-passant square only when a pawn can take.
    if (typeOf(pc) == PAWN && (f ^ t) == 16) {
      const int us = b.sideToMove;
      const Square e = (f + t) / 2;
      if (PawnAttacks[us][e] & b.pieces[us ^ 1] & b.pieces[PAWN]) key ^= ZobristEnPassant[fileOf(e)];
    }
    return key;
  }
  const int us = b.sideToMove;
  if (type == MT_CASTLING) {
    // King on f, own rook on t; the targets as doMove puts them.
    const int rank = rankOf(f);
    const Square kt = makeSquare(t > f ? 6 : 2, rank), rt = makeSquare(t > f ? 5 : 3, rank);
    return key ^ ZobristPsq[captured][t] ^ ZobristPsq[pc][kt] ^ ZobristPsq[captured][rt];
  }
  if (type == MT_EN_PASSANT)
    return key ^ ZobristPsq[pc][t] ^ ZobristPsq[makePiece(us ^ 1, PAWN)][us == WHITE ? t - 8 : t + 8];
  if (captured != NO_PIECE) key ^= ZobristPsq[captured][t];
  return key ^ ZobristPsq[makePiece(us, promotionType(m))][t];
}

// REQUIRES: m legal; b.st->givesCheck == givesCheck(b, m); room for one more
// PlyState above the current one.
void doMove(Board& b, Move m);
// doMove leaving the new record's check and pin information (what
// updateCheckInfo computes; the checkers are found) to completeCheckInfo:
// a search that often leaves a node before any move or test of it spares
// the work. Until then nothing may read it: legality, pseudo-legality and
// exchange tests, givesCheck, move generation, the hand-written
// evaluation, making a move.
inline void doMoveDeferChecks(Board& b, Move m);

// Piece-list steps shared by making and unmaking. The list entry of a
// piece that moves follows it; an appended one goes last.
inline void listAppend(Board& b, Piece p, Square s) {
  const int slot = b.pieceListEnd[p]++;
  b.pieceList[slot] = uint8_t(s);
  b.pieceListIndex[s] = uint8_t(slot);
}
inline void listMove(Board& b, Square from, Square to) {
  const int slot = b.pieceListIndex[from];
  b.pieceList[slot] = uint8_t(to);
  b.pieceListIndex[to] = uint8_t(slot);
}
// Removes square s from piece p's list: the list's last entry takes its slot.
inline void listRemove(Board& b, Piece p, Square s) {
  const int slot = b.pieceListIndex[s];
  const int last = --b.pieceListEnd[p];
  const Square moved = b.pieceList[last];
  b.pieceList[slot] = uint8_t(moved);
  b.pieceListIndex[moved] = uint8_t(slot);
  b.pieceList[last] = SQ_NONE;
}

// doMove's steps, shared by the ordinary move's path, inline, and the
// special kinds' (castling, en passant, promotions), out of line.
// The key and the score change with every move and are kept in registers;
// the fields that most moves leave alone are copied at once and changed in
// place by the moves that change them.
inline uint32_t loadNpm(const PlyState* st) {
  uint32_t v;
  std::memcpy(&v, st->nonPawnMaterial, sizeof v);
  return v;
}
inline void storeNpm(PlyState* st, uint32_t v) { std::memcpy(st->nonPawnMaterial, &v, sizeof v); }

// The new record st above prev, from the old keys, counters and rights;
// returns the key with the side, the castling rights and the en-passant
// square changed.
[[gnu::always_inline]] inline uint64_t openRecord(Board& b, const PlyState* prev, PlyState* st, Square f, Square t) {
  uint64_t key = prev->key ^ ZobristSide;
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
    const uint8_t lost = (b.castlingRightsMask[f] | b.castlingRightsMask[t]) & rights;
    if (lost) {
      rights ^= lost;
      key ^= ZobristCastling[lost];
    }
  }
  st->castlingRights = rights;
  if (prev->epSquare != SQ_NONE) key ^= ZobristEnPassant[fileOf(prev->epSquare)];
  st->epSquare = SQ_NONE;
  return key;
}

// The opponent's piece on t leaves the board.
[[gnu::always_inline]] inline void removeCaptured(Board& b, PlyState* st, Piece captured, Square t, uint64_t& key,
                                                  Score& psq) {
  const int ct = typeOf(captured);
  const Bitboard toBB = squareBB(t);
  b.pieces[colorOf(captured)] ^= toBB;
  b.pieces[ct] ^= toBB;
  key ^= ZobristPsq[captured][t];
  if (ct == PAWN) st->pawnKey ^= ZobristPsq[captured][t];
  st->materialKey ^= ZobristPsq[captured][b.count(captured) - 1];
  psq -= PsqTable[captured][t].score;
  storeNpm(st, loadNpm(st) - PsqTable[captured][t].npm);
  st->rule50 = 0;
  listRemove(b, captured, t);
}

// The new record becomes current.
[[gnu::always_inline]] inline void closeRecord(Board& b, PlyState* st, Move m, Piece moved, Piece captured,
                                               uint64_t key, Score psq) {
  b.sideToMove ^= 1;
  b.st = st;
  st->key = key;
  st->psqScore = psq;
  st->capturedPiece = uint8_t(captured);
  st->move = m;
  st->movedPiece = uint8_t(moved);
  st->accumulatorReady = 0;
}

// The pieces of the side that just moved giving check to the king on ks.
Bitboard checkersOf(const Board& b, Square ks);
// Everything of doMove but the check information, for the special kinds.
void doSpecialMove(Board& b, Move m);

// Everything of doMove but the check information, for an ordinary move (a
// capture or not); inline, because the search makes one at nearly every
// node.
[[gnu::always_inline]] inline void doOrdinaryMove(Board& b, Move m) {
  TARQ_REQUIRE(moveType(m) == MT_NORMAL);
  PlyState* const prev = b.st;
  PlyState* const st = prev + 1;
  const Square f = moveFrom(m), t = moveTo(m);
  const Bitboard fromBB = squareBB(f), toBB = squareBB(t);
  const int us = b.sideToMove;
  const Piece pc = b.board[f];
  const Piece captured = b.board[t];
  uint64_t key = openRecord(b, prev, st, f, t);
  Score psq = prev->psqScore;
  if (captured) removeCaptured(b, st, captured, t, key, psq);

  // The piece's list slot follows it.
  b.board[f] = NO_PIECE;
  b.board[t] = uint8_t(pc);
  b.pieces[typeOf(pc)] ^= fromBB | toBB;
  b.pieces[us] ^= fromBB | toBB;
  listMove(b, f, t);
  const uint64_t moveKey = ZobristPsq[pc][f] ^ ZobristPsq[pc][t];
  key ^= moveKey;
  psq += PsqTable[pc][t].score - PsqTable[pc][f].score;
  if (typeOf(pc) == PAWN) {
    st->pawnKey ^= moveKey;
    st->rule50 = 0;
    // A double step sets the en-passant square only when a pawn can take.
    if ((f ^ t) == 16) {
      const Square e = (f + t) / 2;
      if (PawnAttacks[us][e] & b.pieces[us ^ 1] & b.pieces[PAWN]) {
        st->epSquare = uint8_t(e);
        key ^= ZobristEnPassant[fileOf(e)];
      }
    }
  }
  closeRecord(b, st, m, pc, captured, key, psq);

  // Checkers: none unless givesCheck said so, then from the cached check
  // squares unless the move may have uncovered a slider.
  if (!prev->givesCheck)
    st->checkers = 0;
  else if (!(prev->discoveredCheckCandidates & fromBB))
    st->checkers = prev->checkSquares[typeOf(pc)] & toBB;
  else
    st->checkers = checkersOf(b, prev->enemyKingSquare);
}

[[gnu::always_inline]] inline void doMoveDeferChecks(Board& b, Move m) {
  TARQ_REQUIRE(b.st + 1 < b.stateEnd);
  TARQ_REQUIRE(isPseudoLegal(b, m) && isLegal(b, m));
  TARQ_REQUIRE(b.st->givesCheck == givesCheck(b, m));
  if (moveType(m) == MT_NORMAL)
    doOrdinaryMove(b, m);
  else
    doSpecialMove(b, m);
  b.st->checkInfoDeferred = 1;
}

// undoMove's rare kinds, with the side to move and the record already
// stepped back.
void undoCastling(Board& b, Move m);
void undoPromotion(Board& b, Move m, Piece captured);

// Inline because every move made is unmade, and the ordinary move's undo is
// a few stores: as a call it paid as much again in saved registers.
inline void undoMove(Board& b, Move m) {
  TARQ_REQUIRE(b.st > b.stateBegin && b.st->move == m);
  const PlyState* st = b.st;
  const Piece captured = st->capturedPiece;
  b.sideToMove ^= 1;
  b.st = b.st - 1;
  const int type = moveType(m);
  if (type == MT_CASTLING) return undoCastling(b, m);
  if (isPromotion(m)) return undoPromotion(b, m, captured);

  const int us = b.sideToMove;
  const Square f = moveFrom(m), t = moveTo(m);
  const Bitboard fromTo = squareBB(f) | squareBB(t);
  const Piece pc = b.board[t];
  b.board[t] = NO_PIECE;
  b.board[f] = uint8_t(pc);
  b.pieces[typeOf(pc)] ^= fromTo;
  b.pieces[us] ^= fromTo;
  listMove(b, t, f);
  if (captured) {
    const Square c = type == MT_EN_PASSANT ? (us == WHITE ? t - 8 : t + 8) : t;
    b.board[c] = uint8_t(captured);
    b.pieces[us ^ 1] |= squareBB(c);
    b.pieces[typeOf(captured)] |= squareBB(c);
    listAppend(b, captured, c);
  }
}

// Passes the move. Undo with undoNullMove. The caller prefetches the
// transposition table for the new key if it wants. Sets the current record's
// `end` to the previous record's (an empty move list for the passing ply), so
// it expects a record below the current one, as a worker's array has.
// REQUIRES: not in check; room for one more PlyState.
void doNullMove(Board& b);
void undoNullMove(Board& b);

}  // namespace tarq
