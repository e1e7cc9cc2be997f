// Board set-up from FEN, validation, the recomputed state fields, move text
// and the copying of positions between boards.
#include "board/board.h"

#include <cstring>

namespace tarq {

namespace {

constexpr int START_STATES = 64;
constexpr int WORKER_STATES = 250;
constexpr int WORKER_ROOT = 100;

PlyState* newStates(int n) { return new PlyState[size_t(n)](); }

// The position proper: castling data and every field up to chess960. Kept as
// explicit per-field operations so that the compiler sees every byte moved.
void clearPositionFields(Board& b) {
  std::memset(b.castlingRookSquare, 0, sizeof b.castlingRookSquare);
  std::memset(b.castlingRookTarget, 0, sizeof b.castlingRookTarget);
  std::memset(b.castlingPathMask, 0, sizeof b.castlingPathMask);
  std::memset(b.castlingKingPath, 0, sizeof b.castlingKingPath);
  std::memset(b.castlingKnightGuard, 0, sizeof b.castlingKnightGuard);
  std::memset(b.castlingKingGuard, 0, sizeof b.castlingKingGuard);
  std::memset(b.castlingMove, 0, sizeof b.castlingMove);
  std::memset(b.castlingRightsMask, 0, sizeof b.castlingRightsMask);
  std::memset(b.pieces, 0, sizeof b.pieces);
  std::memset(b.board, 0, sizeof b.board);
  std::memset(b.pieceListIndex, 0, sizeof b.pieceListIndex);
  std::memset(b.pieceListEnd, 0, sizeof b.pieceListEnd);
  std::memset(b.pieceList, SQ_NONE, sizeof b.pieceList);
  b.sideToMove = WHITE;
  b.gamePly = 0;
  b.chess960 = 0;
}

void copyPositionFields(const Board& src, Board& dst) {
  std::memcpy(dst.castlingRookSquare, src.castlingRookSquare, sizeof src.castlingRookSquare);
  std::memcpy(dst.castlingRookTarget, src.castlingRookTarget, sizeof src.castlingRookTarget);
  std::memcpy(dst.castlingPathMask, src.castlingPathMask, sizeof src.castlingPathMask);
  std::memcpy(dst.castlingKingPath, src.castlingKingPath, sizeof src.castlingKingPath);
  std::memcpy(dst.castlingKnightGuard, src.castlingKnightGuard, sizeof src.castlingKnightGuard);
  std::memcpy(dst.castlingKingGuard, src.castlingKingGuard, sizeof src.castlingKingGuard);
  std::memcpy(dst.castlingMove, src.castlingMove, sizeof src.castlingMove);
  std::memcpy(dst.castlingRightsMask, src.castlingRightsMask, sizeof src.castlingRightsMask);
  std::memcpy(dst.pieces, src.pieces, sizeof src.pieces);
  std::memcpy(dst.board, src.board, sizeof src.board);
  std::memcpy(dst.pieceListIndex, src.pieceListIndex, sizeof src.pieceListIndex);
  std::memcpy(dst.pieceListEnd, src.pieceListEnd, sizeof src.pieceListEnd);
  std::memcpy(dst.pieceList, src.pieceList, sizeof src.pieceList);
  dst.sideToMove = src.sideToMove;
  dst.gamePly = src.gamePly;
  dst.chess960 = src.chess960;
}

void skipSpaces(const char*& p) {
  while (*p == ' ') ++p;
}

// A FEN ends at its terminator or at the line break of a command line handed
// over whole; the fields from there on take their defaults.
bool atTextEnd(const char* p) { return *p == 0 || *p == '\n' || *p == '\r'; }

// Optional sign and decimal digits; no digits gives 0. Saturates instead of
// overflowing on absurdly long digit strings.
int64_t readNumber(const char*& p) {
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  int64_t v = 0;
  while (*p >= '0' && *p <= '9') {
    if (v < 1000000000) v = v * 10 + (*p - '0');
    ++p;
  }
  return negative ? -v : v;
}

// A clock field: an optional sign and at least one digit, ended by a blank
// or the text end; a missing field reads as 0. "1x" or "-" is no clock.
bool readClock(const char*& p, int64_t& value) {
  value = 0;
  if (atTextEnd(p)) return true;
  const char* digits = p + (*p == '-' || *p == '+');
  value = readNumber(p);
  return p > digits && (*p == ' ' || atTextEnd(p));
}

int pieceFromChar(char c) {
  if (c == 0 || c == '.' || c == '?') return NO_PIECE;
  const char* found = std::strchr(PIECE_CHARS, c);
  return found ? int(found - PIECE_CHARS) : NO_PIECE;
}

// Squares from a to b inclusive on one rank.
Bitboard rankSpan(Square a, Square b) {
  Bitboard r = 0;
  for (Square s = a < b ? a : b, e = a < b ? b : a; s <= e; ++s) r |= squareBB(s);
  return r;
}

// Of the sliders `snipers` aimed at `ksq`, those whose line to it holds
// exactly one piece of either colour; that piece is a blocker. A blocker of
// `kingSide` (the king's colour) makes the slider a pinner.
struct SliderBlockers {
  Bitboard blockers, pinners;
};
inline SliderBlockers sliderBlockers(Square ksq, Bitboard snipers, Bitboard occ, Bitboard kingSide) {
  SliderBlockers r{0, 0};
  while (snipers) {
    Square s = popLsb(snipers);
    Bitboard between = BetweenMask[ksq][s] & occ;
    if (!moreThanOne(between)) {
      r.blockers |= between;
      if (between & kingSide) r.pinners |= squareBB(s);
    }
  }
  return r;
}

}  // namespace

Board::~Board() { delete[] stateBegin; }

Bitboard enemyAttackersTo(const Board& b, int color, Square s) {
  const Bitboard occ = b.occupied(), them = b.pieces[color ^ 1];
  Bitboard attackers = ((KingAttacks[s] & b.pieces[KING]) | (KnightAttacks[s] & b.pieces[KNIGHT]) |
                        (PawnAttacks[color][s] & b.pieces[PAWN])) &
                       them;
  // A kind of slider attack is generated only when an enemy slider of that
  // kind stands on the square's lines at all.
  const Bitboard straight = RookPseudoAttacks[s] & (b.pieces[ROOK] | b.pieces[QUEEN]) & them;
  const Bitboard diagonal = BishopPseudoAttacks[s] & (b.pieces[BISHOP] | b.pieces[QUEEN]) & them;
  if (straight) attackers |= rookAttacks(s, occ) & straight;
  if (diagonal) attackers |= bishopAttacks(s, occ) & diagonal;
  return attackers;
}

void updateCheckInfo(Board& b) {
  PlyState* st = b.st;
  st->checkInfoDeferred = 0;
  int us = b.sideToMove, them = us ^ 1;
  Bitboard occ = b.occupied();
  // King squares from the bitboards, not the piece lists: set-up recomputes
  // the state before the lists exist.
  Square theirKing = lsb(b.pieces[them] & b.pieces[KING]);
  Square ourKing = lsb(b.pieces[us] & b.pieces[KING]);

  st->enemyKingSquare = uint8_t(theirKing);
  st->checkSquares[PAWN] = PawnAttacks[them][theirKing];
  st->checkSquares[KNIGHT] = KnightAttacks[theirKing];
  st->checkSquares[BISHOP] = bishopAttacks(theirKing, occ);
  st->checkSquares[ROOK] = rookAttacks(theirKing, occ);
  st->checkSquares[QUEEN] = st->checkSquares[BISHOP] | st->checkSquares[ROOK];
  st->checkSquares[KING] = 0;

  // Both kings' lines are read from one set of loads, in one function: the
  // search asks for this at nearly every node.
  const Bitboard rooksQueens = b.pieces[ROOK] | b.pieces[QUEEN];
  const Bitboard bishopsQueens = b.pieces[BISHOP] | b.pieces[QUEEN];
  const Bitboard ours = b.pieces[us], theirs = b.pieces[them];
  auto snipersAt = [&](Square k) {
    return (RookPseudoAttacks[k] & rooksQueens) | (BishopPseudoAttacks[k] & bishopsQueens);
  };
  const SliderBlockers atTheirs = sliderBlockers(theirKing, snipersAt(theirKing) & ours, occ, theirs);
  const SliderBlockers atOurs = sliderBlockers(ourKing, snipersAt(ourKing) & theirs, occ, ours);
  st->blockersForKing[them] = atTheirs.blockers;
  st->pinners[them] = atTheirs.pinners;
  st->discoveredCheckCandidates = atTheirs.blockers & ours;
  st->blockersForKing[us] = atOurs.blockers;
  st->pinners[us] = atOurs.pinners;
  st->pinned = atOurs.blockers & ours;
}

void refreshState(Board& b) {
  PlyState* st = b.st;
  uint64_t key = 0, pawnKey = PawnKeyBase, materialKey = 0;
  Score psq = 0;
  uint32_t npm = 0;
  int seen[16] = {};
  for (Square s = 0; s < 64; ++s) {
    Piece p = b.board[s];
    if (p == NO_PIECE) continue;
    key ^= ZobristPsq[p][s];
    if (typeOf(p) == PAWN) pawnKey ^= ZobristPsq[p][s];
    materialKey ^= ZobristPsq[p][seen[p]++];
    psq += PsqTable[p][s].score;
    npm += PsqTable[p][s].npm;
  }
  key ^= ZobristCastling[st->castlingRights];
  if (st->epSquare != SQ_NONE) key ^= ZobristEnPassant[fileOf(st->epSquare)];
  if (b.sideToMove == BLACK) key ^= ZobristSide;
  st->key = key;
  st->pawnKey = pawnKey;
  st->materialKey = materialKey;
  st->psqScore = psq;
  st->move = MOVE_NONE;
  st->movedPiece = NO_PIECE;
  st->accumulatorReady = 0;
  st->nonPawnMaterial[WHITE] = uint16_t(npm & 0xFFFF);
  st->nonPawnMaterial[BLACK] = uint16_t(npm >> 16);
  st->checkers = enemyAttackersTo(b, b.sideToMove, lsb(b.pieces[b.sideToMove] & b.pieces[KING]));
  updateCheckInfo(b);
}

void rebuildPieceLists(Board& b) {
  std::memset(b.pieceList, SQ_NONE, sizeof b.pieceList);
  std::memset(b.pieceListEnd, 0, sizeof b.pieceListEnd);
  for (int c = WHITE; c <= BLACK; ++c)
    for (int t = PAWN; t <= KING; ++t) b.pieceListEnd[makePiece(c, t)] = uint8_t(16 * makePiece(c, t));
  // Rank 8 first, each rank from file a: the generators inherit this order.
  for (int r = 7; r >= 0; --r)
    for (int f = 0; f < 8; ++f) {
      Square s = makeSquare(f, r);
      Piece p = b.board[s];
      if (p == NO_PIECE) continue;
      int slot = b.pieceListEnd[p]++;
      b.pieceList[slot] = uint8_t(s);
      b.pieceListIndex[s] = uint8_t(slot);
    }
}

bool addCastlingRight(Board& b, int letter, int color) {
  if (letter != 'k' && letter != 'q' && (letter < 'a' || letter > 'h')) return false;
  Bitboard king = b.pieces[color] & b.pieces[KING];
  if (!king) return false;
  Square ksq = lsb(king);
  int backRank = color == WHITE ? 0 : 7;
  // A king off its back rank cannot castle, and its "path" to the castling
  // square would not fit the path record.
  if (rankOf(ksq) != backRank) return false;
  // In standard chess only a king on e1/e8 castles: from elsewhere the move
  // would print as a plain king step (f1g1) and could not be sent back.
  if (!b.chess960 && fileOf(ksq) != 4) return false;
  // K and Q name the outermost rook on their own side of the king. A letter
  // whose rook is gone (moved or captured in a hand-edited FEN) grants
  // nothing, and the rest of the FEN still stands.
  Bitboard rooks = b.pieces[color] & b.pieces[ROOK] & RankMask[backRank];
  Bitboard below = rooks & (squareBB(ksq) - 1);
  Square rsq;
  if (letter == 'k') {
    if (!(rooks & ~below)) return true;
    rsq = msb(rooks);
  } else if (letter == 'q') {
    if (!below) return true;
    rsq = lsb(below);
  } else {
    rsq = makeSquare(letter - 'a', backRank);
    if (!(rooks & squareBB(rsq))) return true;
  }

  int right = 2 * color + (rsq < ksq ? 1 : 0);
  // A second letter for the same right ("KG") moves it to another rook; the
  // first rook's square must then stop taking the right away.
  if (b.st->castlingRights & (1 << right)) b.castlingRightsMask[b.castlingRookSquare[right]] &= uint8_t(~(1 << right));
  b.st->castlingRights |= uint8_t(1 << right);
  b.castlingRightsMask[rsq] |= uint8_t(1 << right);
  b.castlingRightsMask[ksq] |= uint8_t(1 << right);

  Square kt = makeSquare(right & 1 ? 2 : 6, backRank);
  Square rt = makeSquare(right & 1 ? 3 : 5, backRank);
  b.castlingRookSquare[right] = uint8_t(rsq);
  b.castlingRookTarget[right] = uint8_t(rt);
  b.castlingPathMask[right] = (rankSpan(ksq, kt) | rankSpan(rsq, rt)) & ~(squareBB(ksq) | squareBB(rsq));
  Bitboard path = rankSpan(ksq, kt) & ~squareBB(ksq);
  uint8_t* kp = b.castlingKingPath[right];
  std::memset(kp, 0, 8);
  b.castlingKnightGuard[right] = b.castlingKingGuard[right] = 0;
  while (path) {
    Square s = popLsb(path);
    kp[1 + kp[0]++] = uint8_t(s);
    b.castlingKnightGuard[right] |= KnightAttacks[s];
    b.castlingKingGuard[right] |= KingAttacks[s];
  }
  b.castlingMove[right] = makeMove(ksq, rsq, MT_CASTLING);
  return true;
}

bool validatePosition(Board& b) {
  const PlyState* st = b.st;
  int us = b.sideToMove, them = us ^ 1;
  if (b.pieces[WHITE] & b.pieces[BLACK]) return false;
  if (popcount(b.pieces[WHITE]) > 16 || popcount(b.pieces[BLACK]) > 16) return false;
  if (popcount(st->checkers) > 2) return false;
  for (int c = WHITE; c <= BLACK; ++c)
    if (popcount(b.pieces[c] & b.pieces[KING]) != 1) return false;
  if (b.pieces[PAWN] & (RankMask[0] | RankMask[7])) return false;
  for (int c = WHITE; c <= BLACK; ++c) {
    Bitboard all = 0;
    int count = 0;
    for (int t = PAWN; t <= KING; ++t) {
      all |= b.pieces[t] & b.pieces[c];
      count += popcount(b.pieces[t] & b.pieces[c]);
    }
    if (all != b.pieces[c] || count != popcount(b.pieces[c])) return false;
  }
  for (Square s = 0; s < 64; ++s) {
    Piece p = b.board[s];
    Bitboard bb = squareBB(s);
    if (p == NO_PIECE) {
      for (int i = 0; i < 8; ++i)
        if (b.pieces[i] & bb) return false;
    } else if (p >= 16 || typeOf(p) < PAWN || !(b.pieces[typeOf(p)] & bb) || !(b.pieces[colorOf(p)] & bb)) {
      return false;
    }
  }
  if (st->epSquare != SQ_NONE) {
    // Only the side to move's own en-passant rank is possible, so the squares
    // in front of and behind it are always on the board.
    Square ep = st->epSquare;
    int up = us == WHITE ? 8 : -8;
    if (rankOf(ep) != (us == WHITE ? 5 : 2)) return false;
    if (b.board[ep + up] != NO_PIECE) return false;
    if (b.board[ep - up] != makePiece(them, PAWN)) return false;
    if (!(PawnAttacks[them][ep] & b.pieces[us] & b.pieces[PAWN])) return false;
  }
  return enemyAttackersTo(b, them, lsb(b.pieces[them] & b.pieces[KING])) == 0;
}

bool setPosition(Board& b, const char* fen, bool chess960) {
  if (!b.stateBegin) {
    b.stateBegin = newStates(START_STATES);
    b.stateEnd = b.stateBegin + START_STATES;
  }
  clearPositionFields(b);
  b.chess960 = chess960 ? 1 : 0;
  b.st = b.stateBegin;
  std::memset(static_cast<void*>(b.st), 0, sizeof(PlyState));
  PlyState* st = b.st;
  st->epSquare = SQ_NONE;

  const char* p = fen;
  skipSpaces(p);
  for (int r = 7; r >= 0; --r) {
    int f = 0;
    while (f < 8) {
      char c = *p++;
      if (c >= '1' && c <= '8') {  // a 0 ("08", "p0p") is no FEN's way to write a rank
        f += c - '0';
        if (f > 8) return false;
      } else if (Piece pc = pieceFromChar(c); pc != NO_PIECE) {
        Square s = makeSquare(f++, r);
        b.board[s] = uint8_t(pc);
        b.pieces[colorOf(pc)] |= squareBB(s);
        b.pieces[typeOf(pc)] |= squareBB(s);
      } else {
        return false;
      }
    }
    if (r > 0 && *p++ != '/') return false;
  }

  skipSpaces(p);
  if ((*p != 'w' && *p != 'b') || static_cast<unsigned char>(p[1]) > ' ') return false;
  b.sideToMove = *p++ == 'b' ? BLACK : WHITE;

  skipSpaces(p);
  if (*p == '-') {
    ++p;
  } else {
    for (; *p != ' ' && !atTextEnd(p); ++p) {
      int c = static_cast<unsigned char>(*p);
      bool white = c >= 'A' && c <= 'Z';
      if (!addCastlingRight(b, white ? c + ('a' - 'A') : c, white ? WHITE : BLACK)) return false;
    }
  }

  skipSpaces(p);
  if (atTextEnd(p)) {
    // No en-passant field: none, like the clocks that cannot follow either.
  } else if (*p == '-') {
    ++p;
  } else if (p[0] >= 'a' && p[0] <= 'h' && (p[1] == '3' || p[1] == '6')) {
    // Any other rank cannot follow a double step: the text is not a FEN. A
    // square on the right rank that no capture can use is merely dropped.
    Square ep = makeSquare(p[0] - 'a', p[1] - '1');
    p += 2;
    int us = b.sideToMove, them = us ^ 1, up = us == WHITE ? 8 : -8;
    if (rankOf(ep) == (us == WHITE ? 5 : 2) && b.board[ep] == NO_PIECE && b.board[ep + up] == NO_PIECE &&
        (PawnAttacks[them][ep] & b.pieces[us] & b.pieces[PAWN]) && b.board[ep - up] == makePiece(them, PAWN))
      st->epSquare = uint8_t(ep);
  } else {
    return false;
  }

  // Negative or huge clocks are nonsense from outside; they are limited so
  // that the 50-move counter and the game ply stay meaningful.
  skipSpaces(p);
  int64_t halfmoves = 0, moveNumber = 0;
  if (!readClock(p, halfmoves)) return false;
  st->rule50 = uint32_t(halfmoves < 0 ? 0 : halfmoves > int64_t(RULE50_LIMIT) ? RULE50_LIMIT : halfmoves);
  skipSpaces(p);
  if (!readClock(p, moveNumber)) return false;
  if (moveNumber < 1) moveNumber = 1;
  if (moveNumber > 100000) moveNumber = 100000;
  b.gamePly = int32_t(2 * (moveNumber - 1) + (b.sideToMove == BLACK ? 1 : 0));

  // Checked before anything looks up a king square or fills a piece list.
  for (int c = WHITE; c <= BLACK; ++c)
    if (popcount(b.pieces[c] & b.pieces[KING]) != 1 || popcount(b.pieces[c]) > 16) return false;
  refreshState(b);
  if (!validatePosition(b)) return false;
  rebuildPieceLists(b);
  return true;
}

int moveToText(const Board& b, Move m, char* out) {
  if (m == MOVE_NONE || m == NULL_MOVE) {
    std::memcpy(out, m == MOVE_NONE ? "NONE" : "NULL", 4);
    return 4;
  }
  Square from = moveFrom(m), to = moveTo(m);
  if (moveType(m) == MT_CASTLING && !b.chess960) to = makeSquare(to > from ? 6 : 2, rankOf(from));
  out[0] = char('a' + fileOf(from));
  out[1] = char('1' + rankOf(from));
  out[2] = char('a' + fileOf(to));
  out[3] = char('1' + rankOf(to));
  if (!isPromotion(m)) return 4;
  out[4] = "??pnbrqk"[promotionType(m)];
  return 5;
}

void copyPosition(const Board& src, Board& dst) {
  copyPositionFields(src, dst);
  int needed = int(src.st - src.stateBegin) + 1;
  if (!dst.stateBegin || dst.stateEnd - dst.stateBegin < needed) {
    delete[] dst.stateBegin;
    dst.stateBegin = newStates(2 * needed);
    dst.stateEnd = dst.stateBegin + 2 * needed;
  }
  std::memcpy(static_cast<void*>(dst.stateBegin), src.stateBegin, sizeof(PlyState) * size_t(needed));
  dst.st = dst.stateBegin + (needed - 1);
  // What src's evaluation kept for these records is not dst's.
  for (PlyState* s = dst.stateBegin; s <= dst.st; ++s) s->accumulatorReady = 0;
  dst.stateBegin->move = MOVE_NONE;
}

void copyToWorker(const Board& src, Board& worker) {
  copyPositionFields(src, worker);
  if (!worker.stateBegin || worker.stateEnd - worker.stateBegin != WORKER_STATES) {
    delete[] worker.stateBegin;
    worker.stateBegin = newStates(WORKER_STATES);
    worker.stateEnd = worker.stateBegin + WORKER_STATES;
  }
  int earlier = int(src.st - src.stateBegin);
  if (earlier > WORKER_ROOT) earlier = WORKER_ROOT;
  PlyState* root = worker.stateBegin + WORKER_ROOT;
  std::memcpy(static_cast<void*>(root - earlier), src.st - earlier, sizeof(PlyState) * size_t(earlier + 1));
  // Repetition look-back follows pliesFromNull; capping it keeps every
  // look-back inside the copied history.
  for (PlyState* s = root - earlier; s <= root; ++s) {
    if (s->pliesFromNull > WORKER_ROOT) s->pliesFromNull = WORKER_ROOT;
    s->accumulatorReady = 0;
  }
  // Below the copy lie records of earlier searches.
  (root - earlier)->move = MOVE_NONE;
  worker.st = root;
}

void reserveStates(Board& b, int n) {
  if (!b.stateBegin) {
    int size = n + 1 + (n + 9) / 4;
    b.stateBegin = b.st = newStates(size);
    b.stateEnd = b.stateBegin + size;
    return;
  }
  if (b.st + n < b.stateEnd) return;
  int k = int(b.st - b.stateBegin) + 1 + n;
  int size = k + (k + 8) / 4;
  PlyState* fresh = newStates(size);
  std::memcpy(static_cast<void*>(fresh), b.stateBegin, sizeof(PlyState) * size_t(b.stateEnd - b.stateBegin));
  b.st = fresh + (b.st - b.stateBegin);
  delete[] b.stateBegin;
  b.stateBegin = fresh;
  b.stateEnd = fresh + size;
}

}  // namespace tarq
