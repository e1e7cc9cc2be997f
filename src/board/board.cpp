// Board set-up and bookkeeping: FEN reading and validation, recomputing a
// state record from the pieces, check information, move text and the copying
// and growing of state arrays.
#include "board/board.h"

#include <cstdlib>
#include <cstring>

namespace tarq {

namespace {

constexpr size_t POSITION_BYTES = offsetof(Board, st);

PlyState* allocStates(size_t n) { return static_cast<PlyState*>(std::calloc(n, sizeof(PlyState))); }

void putPieceOnly(Board& b, Piece pc, Square s) {
  b.board[s] = uint8_t(pc);
  b.pieces[colorOf(pc)] |= squareBB(s);
  b.pieces[typeOf(pc)] |= squareBB(s);
}

int backRank(int color) { return color == WHITE ? 0 : 7; }

// Reads an optional sign and decimal digits; no digits reads 0. Saturates
// instead of overflowing on absurd input.
int readNumber(const unsigned char*& p) {
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  long v = 0;
  while (*p >= '0' && *p <= '9') {
    if (v < 100000000) v = v * 10 + (*p - '0');
    ++p;
  }
  return int(negative ? -v : v);
}

void skipSpaces(const unsigned char*& p) {
  while (*p == ' ') ++p;
}

// Blockers of the king on ks against the sliders of `sniperColor`; a pin is
// recorded when the single blocker belongs to `pinnedColor`.
void sliderBlockers(const Board& b, Square ks, int sniperColor, int pinnedColor, Bitboard& blockers,
                    Bitboard& pinners) {
  const Bitboard occ = b.occupied();
  Bitboard snipers = ((RookPseudoAttacks[ks] & (b.pieces[ROOK] | b.pieces[QUEEN])) |
                      (BishopPseudoAttacks[ks] & (b.pieces[BISHOP] | b.pieces[QUEEN]))) &
                     b.pieces[sniperColor];
  blockers = pinners = 0;
  while (snipers) {
    const Square s = popLsb(snipers);
    const Bitboard between = BetweenMask[ks][s] & occ;
    if (!moreThanOne(between)) {
      blockers |= between;
      if (between & b.pieces[pinnedColor]) pinners |= squareBB(s);
    }
  }
}

}  // namespace

Board::~Board() { std::free(stateBegin); }

Bitboard attackersTo(const Board& b, Square s, Bitboard occupancy) {
  return (KingAttacks[s] & b.pieces[KING]) | (KnightAttacks[s] & b.pieces[KNIGHT]) |
         (PawnAttacks[WHITE][s] & b.pieces[BLACK] & b.pieces[PAWN]) |
         (PawnAttacks[BLACK][s] & b.pieces[WHITE] & b.pieces[PAWN]) |
         (rookAttacks(s, occupancy) & (b.pieces[ROOK] | b.pieces[QUEEN])) |
         (bishopAttacks(s, occupancy) & (b.pieces[BISHOP] | b.pieces[QUEEN]));
}

Bitboard enemyAttackersTo(const Board& b, int color, Square s) {
  const Bitboard occ = b.occupied();
  return ((KingAttacks[s] & b.pieces[KING]) | (KnightAttacks[s] & b.pieces[KNIGHT]) |
          (PawnAttacks[color][s] & b.pieces[PAWN]) |
          (rookAttacks(s, occ) & (b.pieces[ROOK] | b.pieces[QUEEN])) |
          (bishopAttacks(s, occ) & (b.pieces[BISHOP] | b.pieces[QUEEN]))) &
         b.pieces[color ^ 1];
}

void updateCheckInfo(Board& b) {
  PlyState* st = b.st;
  const int us = b.sideToMove, them = us ^ 1;
  const Bitboard occ = b.occupied();
  const Square ks = b.kingSquare(them);
  st->enemyKingSquare = uint8_t(ks);
  st->checkSquares[PAWN] = PawnAttacks[them][ks];
  st->checkSquares[KNIGHT] = KnightAttacks[ks];
  st->checkSquares[BISHOP] = bishopAttacks(ks, occ);
  st->checkSquares[ROOK] = rookAttacks(ks, occ);
  st->checkSquares[QUEEN] = st->checkSquares[BISHOP] | st->checkSquares[ROOK];
  st->checkSquares[KING] = 0;

  sliderBlockers(b, ks, us, them, st->blockersForKing[them], st->pinners[them]);
  st->discoveredCheckCandidates = st->blockersForKing[them] & b.pieces[us];
  sliderBlockers(b, b.kingSquare(us), them, us, st->blockersForKing[us], st->pinners[us]);
  st->pinned = st->blockersForKing[us] & b.pieces[us];
}

void refreshState(Board& b) {
  PlyState* st = b.st;
  uint64_t key = 0, pawnKey = PawnKeyBase, materialKey = 0;
  Score score = 0;
  uint32_t npm = 0;
  int ordinal[16] = {};
  for (Square s = 0; s < 64; ++s) {
    const Piece pc = b.board[s];
    if (pc == NO_PIECE) continue;
    key ^= ZobristPsq[pc][s];
    if (typeOf(pc) == PAWN) pawnKey ^= ZobristPsq[pc][s];
    materialKey ^= ZobristPsq[pc][ordinal[pc]++];
    score += PsqTable[pc][s].score;
    npm += PsqTable[pc][s].npm;
  }
  key ^= ZobristCastling[st->castlingRights];
  if (st->epSquare != SQ_NONE) key ^= ZobristEnPassant[fileOf(st->epSquare)];
  if (b.sideToMove == BLACK) key ^= ZobristSide;
  st->key = key;
  st->pawnKey = pawnKey;
  st->materialKey = materialKey;
  st->psqScore = score;
  st->nonPawnMaterial[WHITE] = uint16_t(npm);
  st->nonPawnMaterial[BLACK] = uint16_t(npm >> 16);
  st->checkers = enemyAttackersTo(b, b.sideToMove, b.kingSquare(b.sideToMove));
  updateCheckInfo(b);
}

void rebuildPieceLists(Board& b) {
  std::memset(b.pieceList, SQ_NONE, sizeof b.pieceList);
  std::memset(b.pieceListEnd, 0, sizeof b.pieceListEnd);
  for (int c = WHITE; c <= BLACK; ++c)
    for (int t = PAWN; t <= KING; ++t) b.pieceListEnd[makePiece(c, t)] = uint8_t(16 * makePiece(c, t));
  for (int r = 7; r >= 0; --r)
    for (int f = 0; f < 8; ++f) {
      const Square s = makeSquare(f, r);
      const Piece pc = b.board[s];
      if (pc == NO_PIECE) continue;
      b.pieceListIndex[s] = b.pieceListEnd[pc];
      b.pieceList[b.pieceListEnd[pc]++] = uint8_t(s);
    }
}

bool addCastlingRight(Board& b, int letter, int color) {
  const Bitboard kings = b.pieces[color] & b.pieces[KING];
  if (!kings) return false;
  const Square ks = lsb(kings);
  const Bitboard rooks = b.pieces[color] & b.pieces[ROOK];
  const int rank = backRank(color);
  Square rs = SQ_NONE;
  if (letter == 'k') {
    for (int f = 7; f >= 0 && rs == SQ_NONE; --f)
      if (rooks & squareBB(makeSquare(f, rank))) rs = makeSquare(f, rank);
  } else if (letter == 'q') {
    for (int f = 0; f < 8 && rs == SQ_NONE; ++f)
      if (rooks & squareBB(makeSquare(f, rank))) rs = makeSquare(f, rank);
  } else if (letter >= 'a' && letter <= 'h') {
    if (rooks & squareBB(makeSquare(letter - 'a', rank))) rs = makeSquare(letter - 'a', rank);
  }
  if (rs == SQ_NONE) return false;

  const int right = 2 * color + (rs < ks ? 1 : 0);
  const bool kingSide = rs > ks;
  const Square kto = makeSquare(kingSide ? 6 : 2, rankOf(ks));
  const Square rto = makeSquare(kingSide ? 5 : 3, rankOf(ks));

  b.st->castlingRights |= uint8_t(1 << right);
  b.castlingRightsMask[rs] |= uint8_t(1 << right);
  b.castlingRightsMask[ks] |= uint8_t(1 << right);

  b.castlingRookSquare[right] = uint8_t(rs);
  b.castlingRookTarget[right] = uint8_t(rto);
  Bitboard path = 0;
  for (Square s = ks < kto ? ks : kto; s <= (ks < kto ? kto : ks); ++s) path |= squareBB(s);
  for (Square s = rs < rto ? rs : rto; s <= (rs < rto ? rto : rs); ++s) path |= squareBB(s);
  b.castlingPathMask[right] = path & ~(squareBB(ks) | squareBB(rs));

  uint8_t* kingPath = b.castlingKingPath[right];
  std::memset(kingPath, 0, 8);
  Bitboard knightGuard = 0, kingGuard = 0;
  const Square lo = ks < kto ? ks + 1 : kto, hi = ks < kto ? kto : ks - 1;
  for (Square s = lo; s <= hi; ++s) {
    kingPath[1 + kingPath[0]++] = uint8_t(s);
    knightGuard |= KnightAttacks[s];
    kingGuard |= KingAttacks[s];
  }
  b.castlingKnightGuard[right] = knightGuard;
  b.castlingKingGuard[right] = kingGuard;
  b.castlingMove[right] = makeMove(ks, rs, MT_CASTLING);
  return true;
}

bool validatePosition(Board& b) {
  const PlyState* st = b.st;
  // 1, 2: colour sets disjoint, at most 16 pieces each.
  if (b.pieces[WHITE] & b.pieces[BLACK]) return false;
  if (popcount(b.pieces[WHITE]) > 16 || popcount(b.pieces[BLACK]) > 16) return false;
  // 3: at most two checkers.
  if (popcount(st->checkers) > 2) return false;
  // 4: one king each.
  for (int c = WHITE; c <= BLACK; ++c)
    if (popcount(b.pieces[c] & b.pieces[KING]) != 1) return false;
  // 5: no pawn on the first or last rank.
  if (b.pieces[PAWN] & (RankMask[0] | RankMask[7])) return false;
  // 6: type sets partition the colour sets.
  for (int c = WHITE; c <= BLACK; ++c) {
    Bitboard all = 0;
    int total = 0;
    for (int t = PAWN; t <= KING; ++t) {
      all |= b.pieces[t] & b.pieces[c];
      total += popcount(b.pieces[t] & b.pieces[c]);
    }
    if (all != b.pieces[c] || total != popcount(b.pieces[c])) return false;
  }
  // 7: the square array agrees with the bitboards.
  for (Square s = 0; s < 64; ++s) {
    const int pc = b.board[s];
    const Bitboard bb = squareBB(s);
    if (pc == NO_PIECE) {
      for (int i = 0; i < 8; ++i)
        if (b.pieces[i] & bb) return false;
      continue;
    }
    if (pc >= 16 || typeOf(pc) < PAWN) return false;
    if (!(b.pieces[typeOf(pc)] & bb) || !(b.pieces[colorOf(pc)] & bb)) return false;
  }
  // 8: a set en-passant square is plausible.
  if (st->epSquare != SQ_NONE) {
    const Square ep = st->epSquare;
    const int us = b.sideToMove, them = us ^ 1;
    const int up = us == WHITE ? 8 : -8;
    if (rankOf(ep) != 2 && rankOf(ep) != 5) return false;
    if (ep + up < 0 || ep + up > 63 || ep - up < 0 || ep - up > 63) return false;
    if (b.board[ep + up] != NO_PIECE) return false;
    if (b.board[ep - up] != makePiece(them, PAWN)) return false;
    if (!(PawnAttacks[them][ep] & b.pieces[us] & b.pieces[PAWN])) return false;
  }
  // 9: the side not to move is not in check.
  const int them = b.sideToMove ^ 1;
  if (enemyAttackersTo(b, them, lsb(b.pieces[them] & b.pieces[KING]))) return false;
  return true;
}

bool setPosition(Board& b, const char* fen, bool chess960) {
  if (!b.stateBegin) {
    b.stateBegin = allocStates(64);
    b.stateEnd = b.stateBegin + 64;
  }
  std::memset(static_cast<void*>(&b), 0, POSITION_BYTES);
  std::memset(b.pieceList, SQ_NONE, sizeof b.pieceList);
  b.chess960 = chess960 ? 1 : 0;
  b.st = b.stateBegin;
  std::memset(static_cast<void*>(b.st), 0, sizeof(PlyState));
  PlyState* st = b.st;
  st->epSquare = SQ_NONE;

  const unsigned char* p = reinterpret_cast<const unsigned char*>(fen);
  skipSpaces(p);
  static constexpr char LETTERS[] = "PNBRQKpnbrqk";
  for (int rank = 7; rank >= 0; --rank) {
    int file = 0;
    while (file < 8) {
      const unsigned char c = *p;
      if (c >= '0' && c <= '8') {
        file += c - '0';
        if (file > 8) return false;
        ++p;
        continue;
      }
      const char* hit = c ? std::strchr(LETTERS, c) : nullptr;
      if (!hit) return false;
      const int idx = int(hit - LETTERS);
      putPieceOnly(b, makePiece(idx / 6, PAWN + idx % 6), makeSquare(file, rank));
      ++file;
      ++p;
    }
    if (rank > 0) {
      if (*p != '/') return false;
      ++p;
    }
  }

  skipSpaces(p);
  b.sideToMove = *p == 'b' ? BLACK : WHITE;
  if (*p) ++p;

  skipSpaces(p);
  if (*p == '-') {
    ++p;
  } else {
    for (; *p != ' '; ++p) {
      if (*p == 0) return false;
      int letter = *p;
      int color = BLACK;
      if (letter >= 'A' && letter <= 'Z') {
        letter += 'a' - 'A';
        color = WHITE;
      }
      if (!addCastlingRight(b, letter, color)) return false;
    }
  }

  skipSpaces(p);
  if (*p == '-') {
    ++p;
  } else if (p[0] >= 'a' && p[0] <= 'h' && p[1] >= '1' && p[1] <= '8') {
    const Square ep = makeSquare(p[0] - 'a', p[1] - '1');
    p += 2;
    const int us = b.sideToMove, them = us ^ 1;
    const int up = us == WHITE ? 8 : -8;
    const bool ok = rankOf(ep) == (us == WHITE ? 5 : 2) && b.board[ep] == NO_PIECE &&
                    b.board[ep + up] == NO_PIECE &&
                    (PawnAttacks[them][ep] & b.pieces[us] & b.pieces[PAWN]) &&
                    b.board[ep - up] == makePiece(them, PAWN);
    if (ok) st->epSquare = uint8_t(ep);
  } else {
    return false;
  }

  skipSpaces(p);
  const int rule50 = readNumber(p);
  st->rule50 = uint16_t(rule50 < 0 ? 0 : rule50 > 65535 ? 65535 : rule50);
  skipSpaces(p);
  int moveNumber = readNumber(p);
  if (moveNumber < 1) moveNumber = 1;
  b.gamePly = 2 * (moveNumber - 1) + (b.sideToMove == BLACK ? 1 : 0);

  for (int c = WHITE; c <= BLACK; ++c)
    if (popcount(b.pieces[c] & b.pieces[KING]) != 1 || popcount(b.pieces[c]) > 16) return false;
  // refreshState reads king squares from the piece lists.
  rebuildPieceLists(b);
  refreshState(b);
  return validatePosition(b);
}

int moveToText(const Board& b, Move m, char* out) {
  if (m == MOVE_NONE) {
    std::memcpy(out, "NONE", 4);
    return 4;
  }
  if (m == NULL_MOVE) {
    std::memcpy(out, "NULL", 4);
    return 4;
  }
  const Square from = moveFrom(m);
  Square to = moveTo(m);
  if (moveType(m) == MT_CASTLING && !b.chess960) to = makeSquare(to > from ? 6 : 2, rankOf(from));
  out[0] = char('a' + fileOf(from));
  out[1] = char('1' + rankOf(from));
  out[2] = char('a' + fileOf(to));
  out[3] = char('1' + rankOf(to));
  if (isPromotion(m)) {
    out[4] = "??nbrq"[promotionType(m)];
    return 5;
  }
  return 4;
}

void copyPosition(const Board& src, Board& dst) {
  std::memcpy(static_cast<void*>(&dst), &src, POSITION_BYTES);
  const size_t needed = size_t(src.st - src.stateBegin) + 1;
  if (!dst.stateBegin || size_t(dst.stateEnd - dst.stateBegin) < needed) {
    std::free(dst.stateBegin);
    dst.stateBegin = allocStates(2 * needed);
    dst.stateEnd = dst.stateBegin + 2 * needed;
  }
  std::memcpy(static_cast<void*>(dst.stateBegin), src.stateBegin, needed * sizeof(PlyState));
  dst.st = dst.stateBegin + (needed - 1);
}

void copyToWorker(const Board& src, Board& worker) {
  constexpr size_t WORKER_STATES = 250, ROOT = 100;
  std::memcpy(static_cast<void*>(&worker), &src, POSITION_BYTES);
  if (!worker.stateBegin || size_t(worker.stateEnd - worker.stateBegin) < WORKER_STATES) {
    std::free(worker.stateBegin);
    worker.stateBegin = allocStates(WORKER_STATES);
    worker.stateEnd = worker.stateBegin + WORKER_STATES;
  }
  // Repetition look-back walks pliesFromNull records back; capping it keeps
  // the walk inside the copied history.
  const PlyState* from = src.st;
  PlyState* to = worker.stateBegin + ROOT;
  for (;;) {
    *to = *from;
    if (to->pliesFromNull > ROOT) to->pliesFromNull = ROOT;
    if (from == src.stateBegin || to == worker.stateBegin) break;
    --from;
    --to;
  }
  worker.st = worker.stateBegin + ROOT;
}

void reserveStates(Board& b, int n) {
  if (b.st + n < b.stateEnd) return;
  const size_t current = size_t(b.st - b.stateBegin);
  const size_t k = current + 1 + size_t(n);
  const size_t size = k + (k + 8) / 4;
  PlyState* fresh = allocStates(size);
  const size_t old = size_t(b.stateEnd - b.stateBegin);
  std::memcpy(static_cast<void*>(fresh), b.stateBegin, (old < size ? old : size) * sizeof(PlyState));
  std::free(b.stateBegin);
  b.stateBegin = fresh;
  b.stateEnd = fresh + size;
  b.st = fresh + current;
}

}  // namespace tarq
