// Zobrist keys and the piece-square table. The key sequence is fixed: saved
// transposition-table files and every stored key depend on it, so the order
// of draws below must never change.
#include "board/board.h"
#include "board/psqt.h"

namespace tarq {

uint64_t ZobristPsq[16][64];
uint64_t ZobristEnPassant[8];
uint64_t ZobristCastling[16];
uint64_t ZobristSide;
uint64_t PawnKeyBase;
PsqEntry PsqTable[16][64];

namespace {

// xorshift64*
struct KeyGenerator {
  uint64_t s = 1070372;
  uint64_t next() {
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    return s * 0x2545F4914F6CDD1Dull;
  }
};

}  // namespace

void initZobrist() {
  KeyGenerator rng;
  for (int c = WHITE; c <= BLACK; ++c)
    for (int t = PAWN; t <= KING; ++t)
      for (Square s = 0; s < 64; ++s) ZobristPsq[makePiece(c, t)][s] = rng.next();
  for (int f = 0; f < 8; ++f) ZobristEnPassant[f] = rng.next();
  for (int m = 0; m < 16; ++m) ZobristCastling[m] = 0;
  for (int right = 0; right < 4; ++right) {
    uint64_t k = rng.next();
    for (int m = 0; m < 16; ++m)
      if (m & (1 << right)) ZobristCastling[m] ^= k;
  }
  ZobristSide = rng.next();
  PawnKeyBase = rng.next();

  for (int t = PAWN; t <= KING; ++t)
    for (int r = 0; r < 8; ++r)
      for (int f = 0; f < 4; ++f) {
        Score value = makeScore(PieceValueMg[t], PieceValueEg[t]) + PsqBonus[t - PAWN][r][f];
        uint32_t npm = (t == PAWN || t == KING) ? 0 : uint32_t(PieceValueMg[t]);
        Piece w = makePiece(WHITE, t), bl = makePiece(BLACK, t);
        PsqTable[w][makeSquare(f, r)] = PsqTable[w][makeSquare(7 - f, r)] = {value, npm};
        PsqTable[bl][makeSquare(f, 7 - r)] = PsqTable[bl][makeSquare(7 - f, 7 - r)] = {-value, npm << 16};
      }
}

}  // namespace tarq
