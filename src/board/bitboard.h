// Geometry and attack tables, filled once at start-up by initBitboards and
// then initGeometry, read-only afterwards (no locking needed).
//
// Slider attacks come from one shared table indexed by a fixed-shift multiply:
// rooks use the top 12 bits of (occupancy & mask) * multiplier, bishops the
// top 9. Every square owns a private range of the table (rooks 4096 entries
// each, then bishops 512 each). The attack sets include the first occupied
// square in each direction, whatever its colour.
#pragma once

#include <cstdint>

#include "board/types.h"

namespace tarq {

extern Bitboard FileMask[8];
extern Bitboard RankMask[8];
extern Bitboard AdjacentFilesMask[8];
extern Bitboard ForwardRanksMask[2][8];
extern Bitboard ForwardFileMask[2][64];
extern Bitboard PawnAttackSpan[2][64];
extern Bitboard PassedPawnMask[2][64];
extern Bitboard KnightAttacks[64];
extern Bitboard KingAttacks[64];
extern Bitboard PawnAttacks[2][64];
extern Bitboard RookPseudoAttacks[64];
extern Bitboard BishopPseudoAttacks[64];
extern Bitboard BetweenMask[64][64];
extern Bitboard LineMask[64][64];
extern uint8_t SquareDistance[64][64];
extern uint8_t SquareDistanceCapped[64][64];
extern Bitboard DistanceRing[64][8];  // [square][d - 1], d = 1..7

// Each square owns a private range of exactly 2^(bits in its mask) slots,
// rooks' ranges first: 102400 + 5248 entries, 861 KB. The ranges must stay
// this dense: the lookups are random, and a table that no longer fits the
// core's own cache waits on the shared one for every slider query (most of
// all while other cores compete for it).
struct SlidingMagic {
  Bitboard mask;
  uint64_t multiplier;
  uint32_t start;
  uint32_t shift;  // 64 - bits in mask
};
extern SlidingMagic RookMagic[64];
extern SlidingMagic BishopMagic[64];
constexpr int SLIDER_TABLE_SIZE = 102400 + 5248;
extern Bitboard SliderAttackTable[SLIDER_TABLE_SIZE];

void initBitboards();
void initGeometry();

// Ray-walking reference versions of the slider queries (slow; used to build
// and check the lookup tables).
Bitboard slowRookAttacks(Square s, Bitboard occ);
Bitboard slowBishopAttacks(Square s, Bitboard occ);

inline Bitboard squareBB(Square s) { return Bitboard(1) << s; }

inline Bitboard rookAttacks(Square s, Bitboard occ) {
  const SlidingMagic& m = RookMagic[s];
  return SliderAttackTable[m.start + (((occ & m.mask) * m.multiplier) >> m.shift)];
}
inline Bitboard bishopAttacks(Square s, Bitboard occ) {
  const SlidingMagic& m = BishopMagic[s];
  return SliderAttackTable[m.start + (((occ & m.mask) * m.multiplier) >> m.shift)];
}
inline Bitboard queenAttacks(Square s, Bitboard occ) {
  return rookAttacks(s, occ) | bishopAttacks(s, occ);
}

// Baseline x86-64 has no POPCNT; the native build may use the instruction.
// Every ARMv8-A core counts bits in its SIMD unit (CNT), so there the
// compiler's builtin is the fast way.
#if (defined(TARQ_NATIVE) && defined(__POPCNT__)) || defined(__aarch64__)
#define TARQ_HW_POPCOUNT 1
#endif

inline int popcount(Bitboard b) {
#if defined(TARQ_HW_POPCOUNT)
  return __builtin_popcountll(b);
#else
  b = b - ((b >> 1) & 0x5555555555555555ull);
  b = (b & 0x3333333333333333ull) + ((b >> 2) & 0x3333333333333333ull);
  b = (b + (b >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return int((b * 0x0101010101010101ull) >> 56);
#endif
}
inline Square lsb(Bitboard b) { return Square(__builtin_ctzll(b)); }
inline Square msb(Bitboard b) { return Square(63 ^ __builtin_clzll(b)); }
inline Square popLsb(Bitboard& b) {
  Square s = lsb(b);
  b &= b - 1;
  return s;
}
inline bool moreThanOne(Bitboard b) { return (b & (b - 1)) != 0; }

}  // namespace tarq
