// Geometry and attack tables. initBitboards fills the masks, leaper attacks and
// the slider lookup tables; initGeometry derives the line, distance and pawn
// span tables from them. Nothing is written after start-up.
#include "board/bitboard.h"

namespace tarq {

Bitboard FileMask[8];
Bitboard RankMask[8];
Bitboard AdjacentFilesMask[8];
Bitboard ForwardRanksMask[2][8];
Bitboard ForwardFileMask[2][64];
Bitboard PawnAttackSpan[2][64];
Bitboard PassedPawnMask[2][64];
Bitboard KnightAttacks[64];
Bitboard KingAttacks[64];
Bitboard PawnAttacks[2][64];
Bitboard RookPseudoAttacks[64];
Bitboard BishopPseudoAttacks[64];
Bitboard BetweenMask[64][64];
Bitboard LineMask[64][64];
uint8_t SquareDistance[64][64];
uint8_t SquareDistanceCapped[64][64];
Bitboard DistanceRing[64][8];

SlidingMagic RookMagic[64];
SlidingMagic BishopMagic[64];
Bitboard SliderAttackTable[SLIDER_TABLE_SIZE];

namespace {

// Found by tools/magics/gen_magics.cpp, one per square for the shift its
// mask needs; every occupancy subset of every square maps to a slot holding
// its own attack set (tests/board verifies this).
constexpr uint64_t ROOK_MULTIPLIERS[64] = {
    0x018010E080004000ull,    0x00C0200040001000ull,    0x02000A0012204180ull,    0x4480040800811001ull,
    0x2080040002080080ull,    0x0B0004008900080Aull,    0x28800A0009002080ull,    0x1880002041000080ull,
    0x0300800020804004ull,    0x0101401000416000ull,    0x0010801000200080ull,    0x0060800800100084ull,
    0x0102808008000400ull,    0x0190800200800400ull,    0x0AC6000C010A0008ull,    0x0002000853028A0Cull,
    0x008008C020004000ull,    0x5A30004020004008ull,    0x1002848010042000ull,    0x2050008010080080ull,
    0x100481800400A800ull,    0x0840808002000400ull,    0x3082040008500162ull,    0x0AC0020008508409ull,
    0x101860808001C004ull,    0x0400200080804000ull,    0x0210080020040021ull,    0x1000210100081000ull,
    0x1006001200042108ull,    0x0000040080020080ull,    0x2001091400180A10ull,    0x04040C820001284Cull,
    0x5040400080800020ull,    0x0001002081004004ull,    0x0100801000802000ull,    0x0600801002800800ull,
    0x9603000803001004ull,    0x0BA8800400800200ull,    0x080C820144000810ull,    0x00A0004882000114ull,
    0x0280304000808000ull,    0x08A0008040010100ull,    0x00C6008040120021ull,    0x2008001000210100ull,
    0x8040040008008080ull,    0x8104000200808004ull,    0x0004080110040002ull,    0x1000110050820014ull,
    0x4080004000200040ull,    0x2020401000200140ull,    0x0008100420048080ull,    0x0010000800440040ull,
    0x000805D008010100ull,    0x0040042040100801ull,    0x0402008108040200ull,    0x0001000080420100ull,
    0x0004516041008001ull,    0x4021044004A43081ull,    0x40A0002151884103ull,    0x0031001000A00815ull,
    0x0802000520100802ull,    0x1001000400080201ull,    0x002010120908008Cull,    0x2080810408804022ull,
};
constexpr uint64_t BISHOP_MULTIPLIERS[64] = {
    0x0024015009010102ull,    0x2002444410820000ull,    0x0050111441002904ull,    0x0004040490250202ull,
    0x4002021029000000ull,    0x4A22021004032400ull,    0x0002248A20100068ull,    0x2000108208200404ull,
    0x000C042048020080ull,    0x1000110202040820ull,    0x0018100C82014421ull,    0x0000040400900000ull,
    0x0004820210410800ull,    0x0040020802080000ull,    0x20A0D08208600400ull,    0x0122110E45142000ull,
    0x0089004208080084ull,    0x8010600250010900ull,    0x4008009000401026ull,    0x0004200A0202020Full,
    0x0884000480A00000ull,    0x02018008300C2000ull,    0x000D020080D01000ull,    0x000440008200D020ull,
    0x0049200840042104ull,    0x0804100204106080ull,    0x8008020014460600ull,    0x0004040018020808ull,
    0x880084009080200Cull,    0xC000410412008200ull,    0x180080800C220800ull,    0x34011A0000208400ull,
    0x8009905080086001ull,    0x2010884800200208ull,    0x0007229800100020ull,    0x2242080801060A00ull,
    0x0010008200402200ull,    0x401010008005104Cull,    0x2408008418008208ull,    0x3C00888286210400ull,
    0x8958041144090800ull,    0x00040402080A0200ull,    0x5060220030000200ull,    0x0000014010430200ull,
    0x000E040104003210ull,    0x8042021041000200ull,    0x0010810104011101ull,    0x0014181200208150ull,
    0x0802280202102000ull,    0x006201921802C000ull,    0x0088004200900010ull,    0x00002C0842020004ull,
    0x0000020850240400ull,    0x810010821081000Aull,    0x100A065826040828ull,    0x0204100404489001ull,
    0x8402008201012020ull,    0x0490042084042020ull,    0x00128C4423081803ull,    0x0004200000420882ull,
    0x4000000188610100ull,    0x8001402342020201ull,    0x2089C01021010D12ull,    0x0008203800810418ull,
};

struct Step {
  int df, dr;
};
constexpr Step KNIGHT_STEPS[8] = {{2, 1}, {2, -1}, {-2, 1}, {-2, -1}, {1, 2}, {-1, 2}, {1, -2}, {-1, -2}};
constexpr Step KING_STEPS[8] = {{1, 1}, {1, 0}, {1, -1}, {0, 1}, {0, -1}, {-1, 1}, {-1, 0}, {-1, -1}};
constexpr Step PAWN_STEPS[2][2] = {{{1, 1}, {-1, 1}}, {{1, -1}, {-1, -1}}};
constexpr Step ROOK_STEPS[4] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
constexpr Step BISHOP_STEPS[4] = {{1, 1}, {-1, 1}, {1, -1}, {-1, -1}};

// The one step generator behind every table: leapers take each step once,
// sliders repeat it until the edge or the first occupied square (included).
Bitboard stepAttacks(Square s, const Step* steps, int count, bool slide, Bitboard occ) {
  Bitboard att = 0;
  for (int i = 0; i < count; ++i) {
    int f = fileOf(s), r = rankOf(s);
    for (;;) {
      f += steps[i].df;
      r += steps[i].dr;
      if (f < 0 || f > 7 || r < 0 || r > 7) break;
      Bitboard b = squareBB(makeSquare(f, r));
      att |= b;
      if (!slide || (occ & b)) break;
    }
  }
  return att;
}

void fillSlider(const SlidingMagic& m, Square s, const Step* steps) {
  Bitboard subset = 0;
  do {
    SliderAttackTable[m.start + ((subset * m.multiplier) >> m.shift)] = stepAttacks(s, steps, 4, true, subset);
    subset = (subset - m.mask) & m.mask;
  } while (subset);
}

int absDiff(int a, int b) { return a > b ? a - b : b - a; }

}  // namespace

Bitboard slowRookAttacks(Square s, Bitboard occ) { return stepAttacks(s, ROOK_STEPS, 4, true, occ); }
Bitboard slowBishopAttacks(Square s, Bitboard occ) { return stepAttacks(s, BISHOP_STEPS, 4, true, occ); }

void initBitboards() {
  for (int i = 0; i < 8; ++i) {
    FileMask[i] = 0x0101010101010101ull << i;
    RankMask[i] = 0xFFull << (8 * i);
  }
  for (Square s = 0; s < 64; ++s) {
    KnightAttacks[s] = stepAttacks(s, KNIGHT_STEPS, 8, false, 0);
    KingAttacks[s] = stepAttacks(s, KING_STEPS, 8, false, 0);
    PawnAttacks[WHITE][s] = stepAttacks(s, PAWN_STEPS[WHITE], 2, false, 0);
    PawnAttacks[BLACK][s] = stepAttacks(s, PAWN_STEPS[BLACK], 2, false, 0);
    RookPseudoAttacks[s] = stepAttacks(s, ROOK_STEPS, 4, true, 0);
    BishopPseudoAttacks[s] = stepAttacks(s, BISHOP_STEPS, 4, true, 0);
  }
  // Edge squares never change a slider's attack set, except those on the
  // square's own file or rank (the ray along an edge does end there).
  uint32_t start = 0;
  for (int kind = 0; kind < 2; ++kind)
    for (Square s = 0; s < 64; ++s) {
      Bitboard keep = (0x7E7E7E7E7E7E7E7Eull | FileMask[fileOf(s)]) & (0x00FFFFFFFFFFFF00ull | RankMask[rankOf(s)]);
      SlidingMagic& m = kind == 0 ? RookMagic[s] : BishopMagic[s];
      m.mask = (kind == 0 ? RookPseudoAttacks[s] : BishopPseudoAttacks[s]) & keep;
      m.multiplier = kind == 0 ? ROOK_MULTIPLIERS[s] : BISHOP_MULTIPLIERS[s];
      m.shift = uint32_t(64 - popcount(m.mask));
      m.start = start;
      start += uint32_t(1) << (64 - m.shift);
      fillSlider(m, s, kind == 0 ? ROOK_STEPS : BISHOP_STEPS);
    }
}

void initGeometry() {
  for (int f = 0; f < 8; ++f)
    AdjacentFilesMask[f] = (f > 0 ? FileMask[f - 1] : 0) | (f < 7 ? FileMask[f + 1] : 0);

  ForwardRanksMask[BLACK][0] = 0;
  for (int r = 0; r < 7; ++r) {
    ForwardRanksMask[BLACK][r + 1] = ForwardRanksMask[BLACK][r] | RankMask[r];
    ForwardRanksMask[WHITE][r] = ~ForwardRanksMask[BLACK][r + 1];
  }
  ForwardRanksMask[WHITE][7] = 0;

  for (int c = WHITE; c <= BLACK; ++c)
    for (Square s = 0; s < 64; ++s) {
      Bitboard fwd = ForwardRanksMask[c][rankOf(s)];
      ForwardFileMask[c][s] = FileMask[fileOf(s)] & fwd;
      PawnAttackSpan[c][s] = AdjacentFilesMask[fileOf(s)] & fwd;
      PassedPawnMask[c][s] = (FileMask[fileOf(s)] | AdjacentFilesMask[fileOf(s)]) & fwd;
    }

  for (Square s1 = 0; s1 < 64; ++s1) {
    for (int d = 0; d < 8; ++d) DistanceRing[s1][d] = 0;
    for (Square s2 = 0; s2 < 64; ++s2) {
      int fd = absDiff(fileOf(s1), fileOf(s2)), rd = absDiff(rankOf(s1), rankOf(s2));
      int d = fd > rd ? fd : rd;
      SquareDistance[s1][s2] = uint8_t(d);
      SquareDistanceCapped[s1][s2] = uint8_t(d < 5 ? d : 5);
      if (d > 0) DistanceRing[s1][d - 1] |= squareBB(s2);
    }
  }

  for (Square s1 = 0; s1 < 64; ++s1)
    for (Square s2 = 0; s2 < 64; ++s2) {
      Bitboard pair = squareBB(s1) | squareBB(s2);
      if (BishopPseudoAttacks[s1] & squareBB(s2)) {
        LineMask[s1][s2] = (BishopPseudoAttacks[s1] & BishopPseudoAttacks[s2]) | pair;
        BetweenMask[s1][s2] = bishopAttacks(s1, squareBB(s2)) & bishopAttacks(s2, squareBB(s1));
      } else if (RookPseudoAttacks[s1] & squareBB(s2)) {
        LineMask[s1][s2] = (RookPseudoAttacks[s1] & RookPseudoAttacks[s2]) | pair;
        BetweenMask[s1][s2] = rookAttacks(s1, squareBB(s2)) & rookAttacks(s2, squareBB(s1));
      } else {
        LineMask[s1][s2] = BetweenMask[s1][s2] = 0;
      }
    }
}

}  // namespace tarq
