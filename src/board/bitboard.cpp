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
// Each square owns a private range (rooks 4096 entries, bishops 512 after all
// rook ranges), so no two squares ever compete for a slot.
Bitboard SliderAttackTable[SLIDER_TABLE_SIZE];

namespace {

// Found by tools/magics/gen_magics.cpp; every occupancy subset of every square
// maps to a slot holding its own attack set (tests/board verifies this).
constexpr uint64_t ROOK_MULTIPLIERS[64] = {
    0x00280077FFEBFFFEull,    0x2004010201097FFFull,    0x2180041001842001ull,    0x0080045000028088ull,
    0x0400400C22040002ull,    0x0010008700320400ull,    0x0024020120300088ull,    0x02000282014C0021ull,
    0x0010020100100A01ull,    0x0000408220048030ull,    0x4002004A00600020ull,    0x00281404400C6010ull,
    0x0100500102284050ull,    0x1000240480050209ull,    0x4406260004024100ull,    0x0090C00040002280ull,
    0x0A01005000800194ull,    0x0010208822004044ull,    0x0140202008000401ull,    0x000480280838A010ull,
    0x0080010008110002ull,    0x0000601040100900ull,    0x0000110808580C02ull,    0x101010040800A100ull,
    0x4008048088101000ull,    0x0012040A9340060Cull,    0x4000800412011000ull,    0x08100050C80C0018ull,
    0x0000010020020020ull,    0x4102380088200410ull,    0x0140422802A01200ull,    0x0920020801400410ull,
    0x0142100202A00121ull,    0x0010044003402000ull,    0x400200101A004080ull,    0x00002C0602000805ull,
    0x0040100101000602ull,    0x0082098B8800401Cull,    0x5183000C82106200ull,    0x0008440108700040ull,
    0x0800800040002804ull,    0x8008400110A12000ull,    0x8420904125000808ull,    0x0250020108001000ull,
    0x0482004100800800ull,    0x1508058480010101ull,    0x1044010200040100ull,    0x2001000820801240ull,
    0x0104009040008050ull,    0x6022001008404010ull,    0x100810020220001Aull,    0x04B0040004220041ull,
    0x0100480204080018ull,    0x0004000488180120ull,    0x0000040204010054ull,    0x1001800020064010ull,
    0x0446210010800041ull,    0x0050C0105280200Aull,    0x2100108901200241ull,    0x0000084010020022ull,
    0x4880040108201002ull,    0x10000A0009008402ull,    0x040011148A020044ull,    0x0001FFFF9DFFA333ull,
};
constexpr uint64_t BISHOP_MULTIPLIERS[64] = {
    0x0000404040404040ull,    0x0000A060401007FCull,    0x40040022A1800042ull,    0x0200290120301102ull,
    0x00008208A4002E04ull,    0x1000404840120012ull,    0x1010092402020020ull,    0x9180401400220210ull,
    0x4010010490008110ull,    0x04A0408408401658ull,    0x18001020A0084400ull,    0x000402A200144048ull,
    0x0004001844220034ull,    0x0100001210100000ull,    0x004000080A0880C0ull,    0x0404080200C02808ull,
    0x00C0000500221040ull,    0x0004240118001030ull,    0x1249008084008202ull,    0x00C800100808108Cull,
    0x0200104100400220ull,    0x104010021D00209Aull,    0x80000420110CE010ull,    0x0111480008080404ull,
    0x4220080080665A00ull,    0x8054200030020050ull,    0x000040106240130Aull,    0x0894080000220040ull,
    0x00078402A8802000ull,    0x4043C08040120408ull,    0x6230140000520080ull,    0x004C090142402A10ull,
    0x0408020250884810ull,    0x0244441008050448ull,    0x1100201002004100ull,    0x0040020084080080ull,
    0xA010008200202200ull,    0x0920003210810100ull,    0x081D0081A00230D0ull,    0x2800110100254860ull,
    0x0408301651090042ull,    0x0004100801110848ull,    0x000011020C000606ull,    0x0420004401002020ull,
    0x2010024204000200ull,    0x0082003003810100ull,    0x1202020448D44140ull,    0x0001005086000108ull,
    0x0800080520E410C6ull,    0x182040C030500800ull,    0x6400040860100000ull,    0x0001086011080140ull,
    0x2001030200390280ull,    0x00800251C4010043ull,    0x0040C89818084102ull,    0x00100C0280105080ull,
    0x0000110010500B10ull,    0x02018C8020A12000ull,    0x0041100802C0100Aull,    0x0000851001210400ull,
    0x05010022008A0124ull,    0x0001000802040018ull,    0x4018080208001230ull,    0x0000404040404040ull,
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

void fillSlider(SlidingMagic& m, Square s, const Step* steps, int shift) {
  Bitboard subset = 0;
  do {
    SliderAttackTable[m.start + ((subset * m.multiplier) >> shift)] = stepAttacks(s, steps, 4, true, subset);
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

    // Edge squares never change a slider's attack set, except those on the
    // square's own file or rank (the ray along an edge does end there).
    Bitboard keep = (0x7E7E7E7E7E7E7E7Eull | FileMask[fileOf(s)]) & (0x00FFFFFFFFFFFF00ull | RankMask[rankOf(s)]);
    RookMagic[s] = {RookPseudoAttacks[s] & keep, ROOK_MULTIPLIERS[s], uint32_t(s * 4096)};
    BishopMagic[s] = {BishopPseudoAttacks[s] & keep, BISHOP_MULTIPLIERS[s], uint32_t(64 * 4096 + s * 512)};
    fillSlider(RookMagic[s], s, ROOK_STEPS, 52);
    fillSlider(BishopMagic[s], s, BISHOP_STEPS, 55);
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
