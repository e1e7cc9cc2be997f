// Move generators. Pawn moves are produced set-wise by shifting the pawn
// bitboard; pieces are visited in piece-list order. The emission order of
// every generator is part of its contract (the search breaks ties by it), so
// the steps below must not be reordered.
#include "board/movegen.h"

#include <cstring>

#include "board/makemove.h"

namespace tarq {

namespace {

// Squares count from a1 = 0 along the ranks, h1 = 7 and a8 = 56, so the lowest bit of each byte
// lies on the a-file.
constexpr Bitboard FILE_A = 0x0101010101010101ull;
constexpr Bitboard FILE_H = FILE_A << 7;
constexpr Bitboard RANK_1 = 0xFFull;

// Relative geometry of one colour. Dir1 is +9 for White (never from the
// h-file) and -9 for Black (never from the a-file); dir2 is +7 / -7.
template <int Us>
struct Geo {
  // These offsets are destination minus origin, which lets the emitters recover the origin as t -
  // offset for both colours.
  static constexpr int UP = Us == WHITE ? 8 : -8;
  static constexpr int D1 = Us == WHITE ? 9 : -9;
  static constexpr int D2 = Us == WHITE ? 7 : -7;
  // Ranks are counted from the side's own edge: Black's third rank is the board's sixth (shift 40)
  // and its seventh is the board's second (shift 8).
  static constexpr Bitboard RANK_3 = Us == WHITE ? RANK_1 << 16 : RANK_1 << 40;
  static constexpr Bitboard RANK_7 = Us == WHITE ? RANK_1 << 48 : RANK_1 << 8;
  static constexpr Bitboard RANK_8 = Us == WHITE ? RANK_1 << 56 : RANK_1;
  static Bitboard up(Bitboard b) { return Us == WHITE ? b << 8 : b >> 8; }
  // The mask drops pawns that would wrap round the edge: h2 (15) plus 9 is 24, which is a4.
  static Bitboard dir1(Bitboard b) { return Us == WHITE ? (b & ~FILE_H) << 9 : (b & ~FILE_A) >> 9; }
  // Here the opposite edge wraps: a2 (8) plus 7 is 15, which is h2.
  static Bitboard dir2(Bitboard b) { return Us == WHITE ? (b & ~FILE_A) << 7 : (b & ~FILE_H) >> 7; }
};

// Moves come out by rising destination square. All targets must share one offset: with offset 8,
// target e4 (28) yields origin e3 (20). The returned pointer is one past the last move, where the
// next step goes on writing.
inline ScoredMove* emit(Bitboard targets, int offset, ScoredMove* list) {
  while (targets) {
    Square t = popLsb(targets);
    (list++)->move = makeMove(t - offset, t);
  }
  return list;
}

// Writes just the move of each entry and leaves its score unset.
inline ScoredMove* emitFrom(Square from, Bitboard targets, ScoredMove* list) {
  while (targets) (list++)->move = makeMove(from, popLsb(targets));
  return list;
}

// For each destination, the promotions in the given order of move types.
template <int N>
inline ScoredMove* emitPromotions(Bitboard targets, int offset, const int (&types)[N], ScoredMove* list) {
  while (targets) {
    Square t = popLsb(targets);
    // A destination gets all its promotion types before the next destination is taken.
    for (int type : types) (list++)->move = makeMove(t - offset, t, type);
  }
  return list;
}

// The capture generator uses this set and the quiet generator the next one, so together they
// produce each promotion exactly once.
constexpr int QUEEN_ONLY[1] = {MT_PROMOTE_QUEEN};
constexpr int UNDER[3] = {MT_PROMOTE_ROOK, MT_PROMOTE_BISHOP, MT_PROMOTE_KNIGHT};
constexpr int ALL_PROMOTIONS[4] = {MT_PROMOTE_QUEEN, MT_PROMOTE_ROOK, MT_PROMOTE_BISHOP, MT_PROMOTE_KNIGHT};
constexpr int KNIGHT_ONLY[1] = {MT_PROMOTE_KNIGHT};

// Any type not listed gets king attacks. The quiet-check generator relies on that for a king; a
// pawn must not be passed.
inline Bitboard attacksOf(int type, Square s, Bitboard occ) {
  switch (type) {
    case KNIGHT: return KnightAttacks[s];
    case BISHOP: return bishopAttacks(s, occ);
    case ROOK: return rookAttacks(s, occ);
    case QUEEN: return queenAttacks(s, occ);
    default: return KingAttacks[s];
  }
}

template <int Us, int Type>
inline ScoredMove* pieceMoves(const Board& b, Bitboard targets, ScoredMove* list) {
  Bitboard occ = b.occupied();
  // The list ends at SQ_NONE, which listRemove writes into the slot it frees.
  for (const uint8_t* s = b.list(makePiece(Us, Type)); *s != SQ_NONE; ++s)
    list = emitFrom(*s, attacksOf(Type, *s, occ) & targets, list);
  return list;
}

template <int Us>
inline ScoredMove* allPieceMoves(const Board& b, Bitboard targets, ScoredMove* list) {
  list = pieceMoves<Us, KNIGHT>(b, targets, list);
  list = pieceMoves<Us, BISHOP>(b, targets, list);
  list = pieceMoves<Us, ROOK>(b, targets, list);
  return pieceMoves<Us, QUEEN>(b, targets, list);
}

// Attacked destinations are not filtered out here; generateLegal tests them.
inline ScoredMove* kingMoves(const Board& b, int us, Bitboard targets, ScoredMove* list) {
  Square k = b.kingSquare(us);
  return emitFrom(k, KingAttacks[k] & targets, list);
}

template <int Us>
inline ScoredMove* enPassant(const Board& b, Bitboard ordinaryPawns, ScoredMove* list) {
  Square ep = b.st->epSquare;
  if (ep == SQ_NONE) return list;
  // Looks backwards from the target with the other colour's pawn attacks: for White capturing on
  // e6, a black pawn there would attack d5 and f5, just the squares a capturing pawn can come
  // from.
  Bitboard from = PawnAttacks[Us ^ 1][ep] & ordinaryPawns;
  while (from) (list++)->move = makeMove(popLsb(from), ep, MT_EN_PASSANT);
  return list;
}

// King side before queen side.
inline ScoredMove* castlings(const Board& b, int us, ScoredMove* list, bool onlyChecks) {
  int rights = b.st->castlingRights;
  // Each colour owns two adjacent bits, king side first: White bits 0 and 1, Black bits 2 and 3,
  // so Black's mask is 12.
  if (!(rights & (3 << (2 * us)))) return list;
  Bitboard occ = b.occupied();
  for (int r = 2 * us; r <= 2 * us + 1; ++r) {
    // The cheap bit tests come first, and slider attacks are looked up only when the path is
    // empty. A castling that passes is fully legal, which is why generateLegal does not test it
    // again.
    if (!(rights & (1 << r)) || (b.castlingPathMask[r] & occ) || !isCastlingSafe(b, r)) continue;
    if (onlyChecks && !givesCheck(b, b.castlingMove[r])) continue;
    (list++)->move = b.castlingMove[r];
  }
  return list;
}

template <int Us>
ScoredMove* captures(const Board& b, ScoredMove* list) {
  using G = Geo<Us>;
  Bitboard enemies = b.pieces[Us ^ 1], empty = ~b.occupied();
  Bitboard pawns = b.pieces[Us] & b.pieces[PAWN];
  // Pawns on the seventh rank are split off because every move they make is a promotion.
  Bitboard promo = pawns & G::RANK_7, ordinary = pawns & ~G::RANK_7;
  if (promo) {
    list = emitPromotions(G::dir1(promo) & enemies, G::D1, QUEEN_ONLY, list);
    list = emitPromotions(G::dir2(promo) & enemies, G::D2, QUEEN_ONLY, list);
    // Queen promotions by a plain push belong here, not with the quiet moves, which add only the
    // lesser pieces.
    list = emitPromotions(G::up(promo) & empty, G::UP, QUEEN_ONLY, list);
  }
  list = emit(G::dir1(ordinary) & enemies, G::D1, list);
  list = emit(G::dir2(ordinary) & enemies, G::D2, list);
  list = enPassant<Us>(b, ordinary, list);
  list = allPieceMoves<Us>(b, enemies, list);
  return kingMoves(b, Us, enemies, list);
}

template <int Us>
ScoredMove* quiets(const Board& b, ScoredMove* list) {
  using G = Geo<Us>;
  Bitboard enemies = b.pieces[Us ^ 1], empty = ~b.occupied();
  Bitboard pawns = b.pieces[Us] & b.pieces[PAWN];
  Bitboard promo = pawns & G::RANK_7, ordinary = pawns & ~G::RANK_7;
  Bitboard single = G::up(ordinary) & empty;
  list = emit(single, G::UP, list);
  // Built from single pushes that reached the third rank, so the square passed over is known to be
  // empty: e2-e4 needs e3 in single and then e4 empty.
  list = emit(G::up(single & G::RANK_3) & empty, 2 * G::UP, list);
  if (promo) {
    // Capturing underpromotions come out here as well, since the capture generator makes only
    // queens.
    list = emitPromotions(G::dir1(promo) & enemies, G::D1, UNDER, list);
    list = emitPromotions(G::dir2(promo) & enemies, G::D2, UNDER, list);
    list = emitPromotions(G::up(promo) & empty, G::UP, UNDER, list);
  }
  list = allPieceMoves<Us>(b, empty, list);
  list = kingMoves(b, Us, empty, list);
  return castlings(b, Us, list, false);
}

template <int Us>
ScoredMove* quietChecks(const Board& b, ScoredMove* list) {
  using G = Geo<Us>;
  const PlyState* st = b.st;
  Square ks = st->enemyKingSquare;
  Bitboard occ = b.occupied(), empty = ~occ, enemies = b.pieces[Us ^ 1];
  Bitboard pawns = b.pieces[Us] & b.pieces[PAWN];
  Bitboard promo = pawns & G::RANK_7, ordinary = pawns & ~G::RANK_7;
  Bitboard candidates = st->discoveredCheckCandidates;

  // 1. Pieces that may uncover a check by moving anywhere.
  Bitboard pieceCands = candidates & ~b.pieces[PAWN];
  // These pieces get all their quiet moves here and are skipped in step 4, so no move appears
  // twice. Their direct checks are included as well.
  while (pieceCands) {
    Square s = popLsb(pieceCands);
    int type = typeOf(b.board[s]);
    Bitboard att = attacksOf(type, s, occ) & empty;
    // A king can step along the line and go on blocking it, so every square in line with the enemy
    // king is removed. Other pieces need no such test: a slider able to move along that line would
    // already be attacking the king.
    if (type == KING) att &= ~(RookPseudoAttacks[ks] | BishopPseudoAttacks[ks]);
    list = emitFrom(s, att, list);
  }

  // 2. Direct pawn checks, and candidate pawns leaving the king's line (a push
  // along the king's file never leaves it).
  Bitboard notKingFile = ~FileMask[fileOf(ks)];
  Bitboard candPawns = ordinary & candidates;
  Bitboard single = G::up(ordinary) & empty;
  Bitboard candSingle = G::up(candPawns) & empty;
  // The two sets are joined before emitting, so a push that both checks directly and uncovers a
  // check is listed once.
  list = emit((single & st->checkSquares[PAWN]) | (candSingle & notKingFile), G::UP, list);
  Bitboard dbl = G::up(single & G::RANK_3) & empty;
  // Continues from the candidates' own single pushes, so both squares in front of the pawn are
  // known to be empty.
  Bitboard candDbl = G::up(candSingle & G::RANK_3) & empty;
  list = emit((dbl & st->checkSquares[PAWN]) | (candDbl & notKingFile), 2 * G::UP, list);

  // 3. Knight promotions that check.
  if (promo) {
    // Knight attacks are symmetric, so these are also the squares from which a knight checks the
    // king. Queen promotions are left to the capture generator.
    Bitboard kn = KnightAttacks[ks];
    list = emitPromotions(G::dir1(promo) & enemies & kn, G::D1, KNIGHT_ONLY, list);
    list = emitPromotions(G::dir2(promo) & enemies & kn, G::D2, KNIGHT_ONLY, list);
    list = emitPromotions(G::up(promo) & empty & kn, G::UP, KNIGHT_ONLY, list);
  }

  // 4. Direct checks by pieces that are not candidates.
  for (int type = KNIGHT; type <= QUEEN; ++type) {
    Bitboard target = st->checkSquares[type] & empty;
    if (!target) continue;
    for (const uint8_t* s = b.list(makePiece(Us, type)); *s != SQ_NONE; ++s) {
      if (candidates & squareBB(*s)) continue;
      // Attacks on an empty board contain the real ones, so a slider that fails this test has no
      // checking move, and the costlier lookup with blockers is saved.
      if (type != KNIGHT) {
        Bitboard pseudo = type == BISHOP ? BishopPseudoAttacks[*s]
                          : type == ROOK ? RookPseudoAttacks[*s]
                                         : RookPseudoAttacks[*s] | BishopPseudoAttacks[*s];
        if (!(pseudo & target)) continue;
      }
      list = emitFrom(*s, attacksOf(type, *s, occ) & target, list);
    }
  }

  // 5. Castling that checks.
  return castlings(b, Us, list, true);
}

// Needs at least one checker, because step 3 takes the lowest bit of the set. Pinned pieces and
// attacked king squares are left for generateLegal to reject.
template <int Us>
ScoredMove* evasions(const Board& b, ScoredMove* list) {
  using G = Geo<Us>;
  const PlyState* st = b.st;
  Square ks = b.kingSquare(Us);
  Bitboard checkers = st->checkers;
  Bitboard occ = b.occupied(), empty = ~occ;

  // 1. The king never steps back along a checking line, but may take the
  // checker.
  Bitboard sliders = checkers & ~(b.pieces[PAWN] | b.pieces[KNIGHT]);
  Bitboard excluded = 0;
  while (sliders) {
    Square c = popLsb(sliders);
    // Drops the whole line except the checker's square. With the king on e4 and a rook on e8, e3
    // is excluded although the king itself now shields it; an adjacent checker can still be taken.
    excluded |= LineMask[ks][c] ^ squareBB(c);
  }
  list = emitFrom(ks, KingAttacks[ks] & ~b.pieces[Us] & ~excluded, list);

  // 2. Only the king can answer a double check.
  if (moreThanOne(checkers)) return list;

  // 3. Otherwise block the line or take the checker.
  Square checker = lsb(checkers);
  Bitboard checkerBB = checkers;
  // King e1 and rook e5 give e2, e3, e4 and e5: three squares to block on and one to capture on. A
  // knight's check cannot be blocked, which leaves its own square.
  Bitboard target = BetweenMask[ks][checker] | checkerBB;
  Bitboard pawns = b.pieces[Us] & b.pieces[PAWN];
  Bitboard promo = pawns & G::RANK_7, ordinary = pawns & ~G::RANK_7;

  Bitboard single = G::up(ordinary) & empty;
  // A push needs an empty square, so it can only block; taking the checker is left to the diagonal
  // moves below.
  list = emit(single & target, G::UP, list);
  list = emit(G::up(single & G::RANK_3) & empty & target, 2 * G::UP, list);
  // A promotion can help only when the checker or a blocking square lies on the last rank.
  if (promo && (target & G::RANK_8)) {
    // Pawn captures are matched against the checker alone, since the blocking squares are empty.
    list = emitPromotions(G::dir1(promo) & checkerBB, G::D1, ALL_PROMOTIONS, list);
    list = emitPromotions(G::dir2(promo) & checkerBB, G::D2, ALL_PROMOTIONS, list);
    list = emitPromotions(G::up(promo) & empty & target, G::UP, ALL_PROMOTIONS, list);
  }
  list = emit(G::dir1(ordinary) & checkerBB, G::D1, list);
  list = emit(G::dir2(ordinary) & checkerBB, G::D2, list);
  // En passant answers a check by taking the pawn that gave it, or (in
  // set-up positions a game cannot reach) by landing between king and checker.
  if (st->epSquare != SQ_NONE && (checker == st->epSquare - G::UP || (target & squareBB(st->epSquare))))
    list = enPassant<Us>(b, ordinary, list);
  return allPieceMoves<Us>(b, target, list);
}

// For positions without a check; generateLegal chooses the evasions otherwise. Captures and quiet
// moves of a piece come out mixed by square, as targets is everything but our own pieces.
template <int Us>
ScoredMove* all(const Board& b, ScoredMove* list) {
  using G = Geo<Us>;
  Bitboard enemies = b.pieces[Us ^ 1], empty = ~b.occupied(), targets = ~b.pieces[Us];
  Bitboard pawns = b.pieces[Us] & b.pieces[PAWN];
  Bitboard promo = pawns & G::RANK_7, ordinary = pawns & ~G::RANK_7;
  Bitboard single = G::up(ordinary) & empty;
  list = emit(single, G::UP, list);
  list = emit(G::up(single & G::RANK_3) & empty, 2 * G::UP, list);
  if (promo) {
    list = emitPromotions(G::dir1(promo) & enemies, G::D1, ALL_PROMOTIONS, list);
    list = emitPromotions(G::dir2(promo) & enemies, G::D2, ALL_PROMOTIONS, list);
    list = emitPromotions(G::up(promo) & empty, G::UP, ALL_PROMOTIONS, list);
  }
  list = emit(G::dir1(ordinary) & enemies, G::D1, list);
  list = emit(G::dir2(ordinary) & enemies, G::D2, list);
  list = enPassant<Us>(b, ordinary, list);
  list = allPieceMoves<Us>(b, targets, list);
  list = kingMoves(b, Us, targets, list);
  return castlings(b, Us, list, false);
}

// An en-passant capture removes two pawns from one rank (or a diagonal
// blocker), which no pin information describes: test the king directly.
inline bool enPassantExposesKing(const Board& b, Square from, Square to, Square ks) {
  int us = b.sideToMove;
  Square captured = us == WHITE ? to - 8 : to + 8;
  // Builds the board after the capture. With a white king on a5, pawns on d5 and e5 and a black
  // rook on h5, taking on e6 empties both pawn squares and the rook sees the king.
  Bitboard occ = (b.occupied() ^ squareBB(from) ^ squareBB(captured)) | squareBB(to);
  Bitboard them = b.pieces[us ^ 1];
  return (rookAttacks(ks, occ) & them & (b.pieces[ROOK] | b.pieces[QUEEN])) ||
         (bishopAttacks(ks, occ) & them & (b.pieces[BISHOP] | b.pieces[QUEEN]));
}

}  // namespace

// The low bit of right picks the side (1 is queen side) and the next bit the colour. It judges
// attacks only; the caller checks the right itself and that the path is empty.
bool isCastlingSafe(const Board& b, int right) {
  int them = b.sideToMove ^ 1;
  Bitboard theirs = b.pieces[them];
  // Pawn, king and knight attacks do not depend on blockers, so fixed masks suffice; sliders need
  // the occupancy below.
  if ((b.pieces[PAWN] | b.pieces[KING]) & theirs & b.castlingKingGuard[right]) return false;
  if (b.pieces[KNIGHT] & theirs & b.castlingKnightGuard[right]) return false;
  Bitboard occ = b.occupied();
  Bitboard rq = theirs & (b.pieces[ROOK] | b.pieces[QUEEN]);
  Bitboard bq = theirs & (b.pieces[BISHOP] | b.pieces[QUEEN]);
  // The castling rook may shield the king's destination only before it moves.
  Square kingTarget = makeSquare(right & 1 ? 2 : 6, (right >> 1) ? 7 : 0);
  // Matters in Chess960: with king d1, castling rook b1 and an enemy rook on a1, c1 looks shielded
  // until the rook leaves b1. Only rank attacks can open this way, so diagonals are not repeated.
  if (rookAttacks(kingTarget, occ & ~squareBB(b.castlingRookSquare[right])) & rq) return false;
  const uint8_t* path = b.castlingKingPath[right];
  // Entry 0 holds the number of squares, stored in entries 1 up to that number; an empty path
  // skips the loop.
  for (int i = path[0]; i >= 1; --i) {
    Square s = path[i];
    if ((rookAttacks(s, occ) & rq) || (bishopAttacks(s, occ) & bq)) return false;
  }
  return true;
}

// The colour is chosen once here, so within the templates shifts, masks and offsets are
// compile-time constants.
ScoredMove* generateCaptures(const Board& b, ScoredMove* list) {
  return b.sideToMove == WHITE ? captures<WHITE>(b, list) : captures<BLACK>(b, list);
}
ScoredMove* generateQuiets(const Board& b, ScoredMove* list) {
  return b.sideToMove == WHITE ? quiets<WHITE>(b, list) : quiets<BLACK>(b, list);
}
ScoredMove* generateQuietChecks(const Board& b, ScoredMove* list) {
  return b.sideToMove == WHITE ? quietChecks<WHITE>(b, list) : quietChecks<BLACK>(b, list);
}
// Call only with the side to move in check.
ScoredMove* generateEvasions(const Board& b, ScoredMove* list) {
  return b.sideToMove == WHITE ? evasions<WHITE>(b, list) : evasions<BLACK>(b, list);
}
ScoredMove* generateAll(const Board& b, ScoredMove* list) {
  return b.sideToMove == WHITE ? all<WHITE>(b, list) : all<BLACK>(b, list);
}

ScoredMove* generateLegal(const Board& b, ScoredMove* list) {
  ScoredMove* end = b.st->checkers ? generateEvasions(b, list) : generateAll(b, list);
  int us = b.sideToMove;
  Square ks = b.kingSquare(us);
  Bitboard pinned = b.st->pinned;
  // A move can be illegal only if it is en passant or starts from a pinned piece or the king; all
  // others are kept without an attack test.
  Bitboard suspects = pinned | squareBB(ks);
  for (ScoredMove* cur = list; cur != end;) {
    Move m = cur->move;
    Square f = moveFrom(m);
    bool illegal = false;
    int type = moveType(m);
    if (type == MT_EN_PASSANT)
      illegal = enPassantExposesKing(b, f, moveTo(m), ks);
    else if (suspects & squareBB(f)) {
      // Castling was tested when generated, and its t is the rook's square rather than the king's
      // destination, so it is exempt.
      if (f == ks)
        illegal = type != MT_CASTLING && enemyAttackersTo(b, us, moveTo(m)) != 0;
      else
        illegal = !(LineMask[f][moveTo(m)] & squareBB(ks));
    }
    // The last move fills the gap and cur stays put, so that move is tested next. This alters the
    // generators' order: [A, B, C] with A illegal becomes [C, B].
    if (illegal)
      *cur = *--end;
    else
      ++cur;
  }
  return end;
}

// Matches the text against the legal moves, so an illegal or malformed move gives MOVE_NONE. The
// check information is refreshed first because generation depends on it.
Move parseMove(Board& b, const char* text, int* consumed) {
  updateCheckInfo(b);
  ScoredMove moves[MAX_MOVES];
  ScoredMove* end = generateLegal(b, moves);
  char want[5];
  int n = 0;
  // Stops at the terminator, so text shorter than a move is not read past its end.
  while (n < 4 && text[n]) {
    want[n] = text[n];
    ++n;
  }
  // A fifth character counts only if it is above a space: "e2e4 e7e5" yields four, "e7e8Q" five
  // with the letter lowered to q.
  if (n == 4 && static_cast<unsigned char>(text[4]) > ' ') {
    char c = text[4];
    want[n++] = c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
  }
  // Reported before matching, so it is set even when no move is found.
  if (consumed) *consumed = n;
  for (ScoredMove* m = moves; m != end; ++m) {
    char have[5];
    int len = moveToText(b, m->move, have);
    // The lengths must agree as well, so four characters never match a five-character move.
    // Neither buffer is relied on to be terminated, hence memcmp.
    if (len == n && std::memcmp(have, want, size_t(n)) == 0) return m->move;
  }
  return MOVE_NONE;
}

}  // namespace tarq
