// Geometry and attack tables. initBitboards fills the masks, leaper attacks and
// the slider line tables; initGeometry derives the line, distance and pawn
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

Bitboard LineFillAttacks[8][64];
Bitboard FileAAttacks[8][64];
Bitboard DiagonalMask[64];
Bitboard AntiDiagonalMask[64];

namespace {

struct Step {
  int df, dr;
};
constexpr Step KNIGHT_STEPS[8] = {{2, 1}, {2, -1}, {-2, 1}, {-2, -1}, {1, 2}, {-1, 2}, {1, -2}, {-1, -2}};
constexpr Step KING_STEPS[8] = {{1, 1}, {1, 0}, {1, -1}, {0, 1}, {0, -1}, {-1, 1}, {-1, 0}, {-1, -1}};
// Indexed by colour: White's pawns capture towards higher ranks, Black's towards lower ones.
constexpr Step PAWN_STEPS[2][2] = {{{1, 1}, {-1, 1}}, {{1, -1}, {-1, -1}}};
constexpr Step ROOK_STEPS[4] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
// The order matters: initBitboards takes entries 0 and 3 as the two halves of a diagonal, 1 and 2
// as those of an anti-diagonal.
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
      // File and rank are tested separately, before the square is formed, so a step off the h-file
      // cannot wrap onto the next rank.
      if (f < 0 || f > 7 || r < 0 || r > 7) break;
      Bitboard b = squareBB(makeSquare(f, r));
      att |= b;
      if (!slide || (occ & b)) break;
    }
  }
  return att;
}

int absDiff(int a, int b) { return a > b ? a - b : b - a; }

}  // namespace

// Needs no lookup table, so initBitboards can call it while the tables are still being filled.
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
  // Each inner occupancy of rank 1 (the rim squares never change the
  // attacks), for a slider on every file; the squares beyond the rank are
  // occupied to keep the walk on it.
  for (int f = 0; f < 8; ++f)
    for (int inner = 0; inner < 64; ++inner) {
      // Bit 0 of inner stands for file b, hence the shift by one. For f = 0 and inner = 4 the
      // blocker is d1, the attacks are b1, c1 and d1 (0x0E), and the multiplication repeats that
      // byte on all eight ranks.
      const Bitboard occ = Bitboard(inner) << 1 | ~RankMask[0];
      LineFillAttacks[f][inner] = (slowRookAttacks(makeSquare(f, 0), occ) & RankMask[0]) * FileMask[0];
    }
  // Each occupancy of a2..a7, indexed the way rookAttacks gathers it.
  const Bitboard innerFileA = FileMask[0] & ~RankMask[0] & ~RankMask[7];
  for (int r = 0; r < 8; ++r) {
    Bitboard subset = 0;
    do {
      // With the other files occupied, the sideways walk stops on the b-file, and the final mask
      // removes that square.
      const Bitboard att = slowRookAttacks(makeSquare(0, r), subset | ~FileMask[0]) & FileMask[0];
      FileAAttacks[r][(subset * FILE_A_GATHER) >> 58] = att;
      // Steps through the subsets of the mask in increasing order: from empty to a2, then a3, then
      // a2 and a3. After the full set it wraps to 0, which ends the loop; the empty set is handled
      // by the first pass.
      subset = (subset - innerFileA) & innerFileA;
    } while (subset);
  }
  for (Square s = 0; s < 64; ++s) {
    DiagonalMask[s] = stepAttacks(s, BISHOP_STEPS, 1, true, 0) | stepAttacks(s, BISHOP_STEPS + 3, 1, true, 0);
    AntiDiagonalMask[s] = stepAttacks(s, BISHOP_STEPS + 1, 1, true, 0) | stepAttacks(s, BISHOP_STEPS + 2, 1, true, 0);
  }
}

void initGeometry() {
  for (int f = 0; f < 8; ++f)
    AdjacentFilesMask[f] = (f > 0 ? FileMask[f - 1] : 0) | (f < 7 ? FileMask[f + 1] : 0);

  ForwardRanksMask[BLACK][0] = 0;
  for (int r = 0; r < 7; ++r) {
    // Black's entry gathers the ranks below, and White's is the complement of Black's next entry.
    // For r = 3, BLACK[4] holds ranks 1 to 4 and WHITE[3] holds ranks 5 to 8.
    ForwardRanksMask[BLACK][r + 1] = ForwardRanksMask[BLACK][r] | RankMask[r];
    ForwardRanksMask[WHITE][r] = ~ForwardRanksMask[BLACK][r + 1];
  }
  ForwardRanksMask[WHITE][7] = 0;

  for (int c = WHITE; c <= BLACK; ++c)
    for (Square s = 0; s < 64; ++s) {
      // The square's own rank is not in fwd, so the three masks below start one rank ahead of it.
      Bitboard fwd = ForwardRanksMask[c][rankOf(s)];
      ForwardFileMask[c][s] = FileMask[fileOf(s)] & fwd;
      PawnAttackSpan[c][s] = AdjacentFilesMask[fileOf(s)] & fwd;
      PassedPawnMask[c][s] = (FileMask[fileOf(s)] | AdjacentFilesMask[fileOf(s)]) & fwd;
    }

  for (Square s1 = 0; s1 < 64; ++s1) {
    for (int d = 0; d < 8; ++d) DistanceRing[s1][d] = 0;
    for (Square s2 = 0; s2 < 64; ++s2) {
      int fd = absDiff(fileOf(s1), fileOf(s2)), rd = absDiff(rankOf(s1), rankOf(s2));
      // The larger of the two differences is the number of king steps on an empty board: a1 to c8
      // gives 2 and 7, so 7.
      int d = fd > rd ? fd : rd;
      SquareDistance[s1][s2] = uint8_t(d);
      SquareDistanceCapped[s1][s2] = uint8_t(d < 5 ? d : 5);
      // Distance 0 is skipped, so a square is in none of its own rings; slot 7 stays empty because
      // the largest distance is 7.
      if (d > 0) DistanceRing[s1][d - 1] |= squareBB(s2);
    }
  }

  for (Square s1 = 0; s1 < 64; ++s1)
    for (Square s2 = 0; s2 < 64; ++s2) {
      Bitboard pair = squareBB(s1) | squareBB(s2);
      if (BishopPseudoAttacks[s1] & squareBB(s2)) {
        // Neither square is in its own pseudo attacks, so the intersection loses both ends and
        // pair puts them back.
        LineMask[s1][s2] = (BishopPseudoAttacks[s1] & BishopPseudoAttacks[s2]) | pair;
        // Each end blocks the other's ray, so only the squares strictly between remain: b2 and c3
        // for a1 and d4, none for neighbours. This lookup reads the line tables, so initBitboards
        // must have run first.
        BetweenMask[s1][s2] = bishopAttacks(s1, squareBB(s2)) & bishopAttacks(s2, squareBB(s1));
      } else if (RookPseudoAttacks[s1] & squareBB(s2)) {
        LineMask[s1][s2] = (RookPseudoAttacks[s1] & RookPseudoAttacks[s2]) | pair;
        BetweenMask[s1][s2] = rookAttacks(s1, squareBB(s2)) & rookAttacks(s2, squareBB(s1));
      } else {
        // Also reached when s1 equals s2, since no square attacks itself.
        LineMask[s1][s2] = BetweenMask[s1][s2] = 0;
      }
    }
}

}  // namespace tarq
