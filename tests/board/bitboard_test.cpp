// Attack tables: the slider lookups against the ray walker for every subset of
// every square's blockers, and the geometry tables' corner cases.
#include "board/bitboard.h"
#include "board_test_util.h"

namespace tarq::test {
namespace {

constexpr Square sq(const char* name) { return makeSquare(name[0] - 'a', name[1] - '1'); }

Bitboard squares(std::initializer_list<const char*> names) {
  Bitboard b = 0;
  for (const char* n : names) b |= squareBB(sq(n));
  return b;
}

class Bitboards : public testing::Test {
 protected:
  void SetUp() override {
    Board b;
    setUp(b, START_FEN);  // builds the tables
  }
};

TEST_F(Bitboards, SliderLookupsMatchRayWalkForEveryOccupancySubset) {
  // Every subset of the squares that can block the slider (its rays, the
  // rim left out except along the slider's own file or rank), each with a
  // set of squares that cannot block it added: none, all, and a scatter.
  const Bitboard outsides[] = {0, ~0ull, 0x9C3A55E1F00D6B27ull, 0x00FF00FF00FF00FFull};
  for (Square s = 0; s < 64; ++s) {
    const Bitboard keep = (0x7E7E7E7E7E7E7E7Eull | FileMask[fileOf(s)]) & (0x00FFFFFFFFFFFF00ull | RankMask[rankOf(s)]);
    for (int kind = 0; kind < 2; ++kind) {
      const Bitboard mask = (kind == 0 ? RookPseudoAttacks[s] : BishopPseudoAttacks[s]) & keep;
      Bitboard subset = 0;
      do {
        for (Bitboard outside : outsides) {
          const Bitboard occ = subset | (outside & ~mask);
          const Bitboard fast = kind == 0 ? rookAttacks(s, occ) : bishopAttacks(s, occ);
          const Bitboard slow = kind == 0 ? slowRookAttacks(s, occ) : slowBishopAttacks(s, occ);
          ASSERT_EQ(fast, slow) << "square " << s << " kind " << kind << " occupancy " << occ;
        }
        subset = (subset - mask) & mask;
      } while (subset);
    }
  }
}

TEST_F(Bitboards, AttackEdgeCases) {
  EXPECT_EQ(rookAttacks(sq("a1"), 0), (FileMask[0] | RankMask[0]) & ~squareBB(sq("a1")));
  EXPECT_EQ(popcount(rookAttacks(sq("a1"), 0)), 14);
  EXPECT_EQ(bishopAttacks(sq("a1"), 0), squares({"b2", "c3", "d4", "e5", "f6", "g7", "h8"}));
  // The first occupied square is included and the ray stops there.
  EXPECT_EQ(rookAttacks(sq("d1"), squares({"d3", "f1"})), squares({"a1", "b1", "c1", "e1", "f1", "d2", "d3"}));
  EXPECT_EQ(PawnAttacks[WHITE][sq("h2")], squareBB(sq("g3")));
  EXPECT_EQ(PawnAttacks[BLACK][sq("a7")], squareBB(sq("b6")));
  for (int f = 0; f < 8; ++f) EXPECT_EQ(PawnAttacks[WHITE][makeSquare(f, 7)], 0u);
  EXPECT_EQ(KnightAttacks[sq("a1")], squares({"b3", "c2"}));
  EXPECT_EQ(KingAttacks[sq("h8")], squares({"g8", "g7", "h7"}));
}

TEST_F(Bitboards, LinesAndBetween) {
  struct Case {
    const char *a, *b;
    Bitboard between, line;
  };
  const Bitboard diagonal = squares({"a1", "b2", "c3", "d4", "e5", "f6", "g7", "h8"});
  const Case cases[] = {
      {"b2", "c3", 0, diagonal},                          // adjacent: nothing between
      {"a1", "h8", diagonal & ~squares({"a1", "h8"}), diagonal},
      {"e4", "e4", 0, 0},                                  // same square
      {"b1", "c3", 0, 0},                                  // knight distance: unaligned
      {"a4", "h4", RankMask[3] & ~squares({"a4", "h4"}), RankMask[3]},
      {"c2", "c7", squares({"c3", "c4", "c5", "c6"}), FileMask[2]},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BetweenMask[sq(c.a)][sq(c.b)], c.between) << c.a << c.b;
    EXPECT_EQ(BetweenMask[sq(c.b)][sq(c.a)], c.between) << c.b << c.a;
    EXPECT_EQ(LineMask[sq(c.a)][sq(c.b)], c.line) << c.a << c.b;
  }
}

TEST_F(Bitboards, DistancesAndPawnMasks) {
  EXPECT_EQ(SquareDistance[sq("a1")][sq("h8")], 7);
  EXPECT_EQ(SquareDistanceCapped[sq("a1")][sq("h8")], 5);
  EXPECT_EQ(SquareDistance[sq("c3")][sq("e4")], 2);
  EXPECT_EQ(DistanceRing[sq("a1")][6], FileMask[7] | RankMask[7]);
  EXPECT_EQ(DistanceRing[sq("e4")][0], KingAttacks[sq("e4")]);
  EXPECT_EQ(ForwardRanksMask[WHITE][7], 0u);
  EXPECT_EQ(ForwardRanksMask[BLACK][0], 0u);
  EXPECT_EQ(ForwardRanksMask[WHITE][0], ~RankMask[0]);
  EXPECT_EQ(ForwardFileMask[BLACK][sq("d5")], squares({"d4", "d3", "d2", "d1"}));
  EXPECT_EQ(PawnAttackSpan[WHITE][sq("a6")], squares({"b7", "b8"}));
  EXPECT_EQ(PassedPawnMask[WHITE][sq("h6")], squares({"g7", "g8", "h7", "h8"}));
  EXPECT_EQ(AdjacentFilesMask[0], FileMask[1]);
  EXPECT_EQ(AdjacentFilesMask[7], FileMask[6]);
}

TEST_F(Bitboards, PopulationCount) {
  const Bitboard values[] = {0, 1, 0x8000000000000000ull, ~0ull, 0x5555555555555555ull, 0x0123456789ABCDEFull};
  for (Bitboard v : values) EXPECT_EQ(popcount(v), __builtin_popcountll(v)) << v;
}

}  // namespace
}  // namespace tarq::test
