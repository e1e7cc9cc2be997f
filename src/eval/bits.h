// Small bitboard helpers of the evaluation. Private to src/eval.
#pragma once

#include "board/bitboard.h"
#include "board/types.h"

namespace tarq {

constexpr Bitboard FILE_A_BB = 0x0101010101010101ull;
constexpr Bitboard FILE_H_BB = FILE_A_BB << 7;
constexpr Bitboard RANK_1_BB = 0xFFull;
constexpr Bitboard LIGHT_SQUARES = 0x55AA55AA55AA55AAull;  // a1 is dark
constexpr Bitboard DARK_SQUARES = ~LIGHT_SQUARES;

constexpr Bitboard rankBB(int r) { return RANK_1_BB << (8 * r); }
constexpr Bitboard fileBB(int f) { return FILE_A_BB << f; }

// Relative rank 0..7 counted from colour c's own side.
constexpr int relativeRank(int c, int rank) { return rank ^ (c * 7); }
constexpr int relativeRankOf(int c, Square s) { return relativeRank(c, rankOf(s)); }
constexpr Square relativeSquare(int c, Square s) { return s ^ (c * 56); }
constexpr int pawnPush(int c) { return c == WHITE ? 8 : -8; }

// One rank towards colour c's opponent (c = WHITE: up the board).
constexpr Bitboard shiftUp(int c, Bitboard b) { return c == WHITE ? b << 8 : b >> 8; }
constexpr Bitboard shiftDown(int c, Bitboard b) { return c == WHITE ? b >> 8 : b << 8; }

// Squares attacked by colour c's pawns standing on b.
constexpr Bitboard pawnAttacksOf(int c, Bitboard b) {
  return c == WHITE ? ((b & ~FILE_H_BB) << 9) | ((b & ~FILE_A_BB) << 7)
                    : ((b & ~FILE_A_BB) >> 9) | ((b & ~FILE_H_BB) >> 7);
}

// Population count for sets that are usually empty or single: without the
// processor instruction this skips the bit-parallel sum in the common case.
inline int popcountSparse(Bitboard b) {
#if defined(TARQ_HW_POPCOUNT)
  return popcount(b);
#else
  return !b ? 0 : !moreThanOne(b) ? 1 : popcount(b);
#endif
}

// Population count of a set known to hold at most 15 squares (the moves of
// a knight, bishop or rook): the nibble sums then never carry, so one
// multiplication adds them all into the top nibble.
inline int popcountMax15(Bitboard b) {
#if defined(TARQ_HW_POPCOUNT)
  return popcount(b);
#else
  b = b - ((b >> 1) & 0x5555555555555555ull);
  b = (b & 0x3333333333333333ull) + ((b >> 2) & 0x3333333333333333ull);
  return int((b * 0x1111111111111111ull) >> 60);
#endif
}

// Nearest to colour c's own first rank.
inline Square rearmost(int c, Bitboard b) { return c == WHITE ? lsb(b) : msb(b); }
inline Square frontmost(int c, Bitboard b) { return c == WHITE ? msb(b) : lsb(b); }

constexpr bool oppositeColors(Square a, Square b) {
  return (((a >> 3) ^ a ^ (b >> 3) ^ b) & 1) != 0;
}

}  // namespace tarq
