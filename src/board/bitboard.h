// Geometry and attack tables, filled once at start-up by initBitboards and
// then initGeometry, read-only afterwards (no locking needed).
//
// Slider attacks are looked up one line at a time in two 4 KB tables, so the
// lookups stay in the core's nearest cache. A line with at most one square
// per file (a rank, a diagonal) multiplied by the B-file gathers its
// occupancy into the top byte, whose inner six bits pick the attacks of a
// slider on that file along rank 1, copied onto every rank: the line's mask
// cuts out the line. A file is shifted onto the A-file and gathered the same
// way with another multiplier into its own table. The attack sets include the
// first occupied square in each direction, whatever its colour.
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

// [slider's file][inner occupancy of its line]: the line attacks along
// rank 1, copied onto all eight ranks.
extern Bitboard LineFillAttacks[8][64];
// [slider's rank][inner occupancy of the A-file]: the A-file attacks.
extern Bitboard FileAAttacks[8][64];
// The diagonals through a square, the square itself left out.
extern Bitboard DiagonalMask[64];
extern Bitboard AntiDiagonalMask[64];

constexpr Bitboard FILE_A_SQUARES = 0x0101010101010101ull;
// Multiplied by a line with at most one square per file, puts the occupancy
// of files a..g in bits 57..63 (h falls off the top; no two partial products
// overlap, so nothing carries): bits 58..63 are the inner files b..g.
constexpr Bitboard LINE_GATHER = 0x0202020202020202ull;
// Multiplied by A-file squares, puts a2..a7 in bits 58..63 (a1 and a8 land
// outside them).
constexpr Bitboard FILE_A_GATHER = 0x0004081020408000ull;

void initBitboards();
void initGeometry();

// Ray-walking reference versions of the slider queries (slow; used to build
// and check the lookup tables).
Bitboard slowRookAttacks(Square s, Bitboard occ);
Bitboard slowBishopAttacks(Square s, Bitboard occ);

inline Bitboard squareBB(Square s) { return Bitboard(1) << s; }

// Attacks along a line with at most one square per file, for a slider on
// the given file (whether the line holds the slider's own square does not
// matter: the table ignores that file).
inline Bitboard lineAttacks(int file, Bitboard line, Bitboard occ) {
  return LineFillAttacks[file][((occ & line) * LINE_GATHER) >> 58] & line;
}
// FILE_A_GATHER for a file f > 0: the file's squares times FILE_A_GATHER >> f
// is the A-file's times FILE_A_GATHER (the multiplier's low 15 bits are
// clear), so the file is gathered where it stands, without a shift of the
// occupancy onto the A-file first.
inline constexpr Bitboard FILE_GATHER[8] = {FILE_A_GATHER,      FILE_A_GATHER >> 1, FILE_A_GATHER >> 2,
                                            FILE_A_GATHER >> 3, FILE_A_GATHER >> 4, FILE_A_GATHER >> 5,
                                            FILE_A_GATHER >> 6, FILE_A_GATHER >> 7};

inline Bitboard rookAttacks(Square s, Bitboard occ) {
  const int f = fileOf(s), r = rankOf(s);
  return lineAttacks(f, RankMask[r], occ) |
         (FileAAttacks[r][((occ & FileMask[f]) * FILE_GATHER[f]) >> 58] << f);
}
inline Bitboard bishopAttacks(Square s, Bitboard occ) {
  const int f = fileOf(s);
  return lineAttacks(f, DiagonalMask[s], occ) | lineAttacks(f, AntiDiagonalMask[s], occ);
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
