// Pawn entries: structure terms, passed-pawn rules, counts and the shelter
// cache.
#include <algorithm>

#include "eval_fixture.h"

namespace tarq::test {
namespace {

PawnEntry& entryOf(EvalBoard& e) { return probePawns(e.board, *e.board.st); }

constexpr Bitboard bb(const char* s) { return Bitboard(1) << sq(s); }

TEST(PawnEntry, ConnectedBonusTable) {
  initTablesOnce();
  struct Case {
    int opposed, phalanx, support, rank;
    Score value;
  };
  const Case cases[] = {
      {0, 1, 0, 1, makeScore(18, -4)},    // 13 + (24 - 13) / 2 = 18; 18 x -1 / 4 truncates to -4
      {0, 0, 0, 1, makeScore(13, -3)},
      {0, 0, 1, 2, makeScore(41, 0)},     // 24 + 17
      {1, 1, 2, 5, makeScore(102, 76)},   // (100 + 37) >> 1 = 68, + 34; 102 x 3 / 4
      {0, 0, 2, 6, makeScore(209, 209)},  // 175 + 34, x 4 / 4
      {0, 1, 1, 0, 0},
      {1, 0, 2, 7, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ConnectedBonus[c.opposed][c.phalanx][c.support][c.rank], c.value)
        << c.opposed << c.phalanx << c.support << c.rank;
}

TEST(PawnEntry, ColourWithoutPawns) {
  EvalBoard e("4k3/8/8/8/8/8/PPP5/4K3 w - - 0 1");
  const PawnEntry& p = entryOf(e);
  EXPECT_EQ(p.semiOpenFiles[BLACK], 0xFF);
  EXPECT_EQ(p.semiOpenFiles[WHITE], 0xF8);
  EXPECT_EQ(p.passedPawns[BLACK], 0u);
  EXPECT_EQ(p.pawnAttacks[BLACK], 0u);
  EXPECT_EQ(p.pawnAttackSpan[BLACK], 0u);
  EXPECT_EQ(p.pawnsOnSquares[BLACK][0] + p.pawnsOnSquares[BLACK][1], 0);
  EXPECT_EQ(p.pawnsOnSquares[WHITE][0], 2);  // a2 and c2 are light
  EXPECT_EQ(p.pawnsOnSquares[WHITE][1], 1);
  EXPECT_EQ(p.openFiles, 5);
  // Three passed pawns plus three files with White's pawns only.
  EXPECT_EQ(p.passedAndAsymmetry, 6);
  EXPECT_EQ(p.kingSquare[WHITE], SQ_NONE);
  EXPECT_EQ(p.kingSquare[BLACK], SQ_NONE);
}

TEST(PawnEntry, StructureScores) {
  struct Case {
    const char* fen;
    Score score;  // White's structure score (Black has no pawns in these)
    const char* why;
  };
  const Case cases[] = {
      // d4 alone: isolated.
      {"4k3/8/8/8/3P4/8/8/4K3 w - - 0 1", -makeScore(13, 16), "isolated"},
      // d4 and d3, nothing beside: both isolated, the front one doubled.
      {"4k3/8/8/8/3P4/3P4/8/4K3 w - - 0 1", -makeScore(13, 40) - 2 * makeScore(13, 16), "doubled isolated"},
      // d4 doubled on d3 but supported by c3: not doubled; d4 connected
      // (support 1, rank 3), d3 and c3 phalanx (rank 2).
      {"4k3/8/8/8/3P4/2PP4/8/4K3 w - - 0 1",
       ConnectedBonus[0][0][1][3] + 2 * ConnectedBonus[0][1][0][2], "supported front pawn"},
  };
  for (const Case& k : cases) {
    EvalBoard e(k.fen);
    EXPECT_EQ(entryOf(e).score, k.score) << k.why << ": " << k.fen;
  }
}

TEST(PawnEntry, WeakUnopposedCountsOnlyUnopposedWeakPawns) {
  struct Case {
    const char* fen;
    int white, black;
    const char* why;
  };
  const Case cases[] = {
      {"4k3/8/8/8/3P4/8/8/4K3 w - - 0 1", 1, 0, "isolated, unopposed"},
      {"4k3/3p4/8/8/3P4/8/8/4K3 w - - 0 1", 0, 0, "isolated but opposed, both sides"},
      {"4k3/8/8/3p4/8/8/8/4K3 w - - 0 1", 0, 1, "Black's isolated pawn"},
      // d3 is backward (e4 is ahead of it, d4 is covered by e5) and unopposed;
      // e5 is isolated but opposed by e4.
      {"4k3/8/8/4p3/4P3/3P4/8/4K3 w - - 0 1", 1, 0, "backward, unopposed"},
  };
  for (const Case& c : cases) {
    EvalBoard e(c.fen);
    const PawnEntry& p = entryOf(e);
    EXPECT_EQ(p.weakUnopposed & 15, c.white) << c.why;
    EXPECT_EQ(p.weakUnopposed >> 4, c.black) << c.why;
  }
}

TEST(PawnEntry, PassedPawnRules) {
  struct Case {
    const char* fen;
    Bitboard whitePassed;
    const char* why;
  };
  const Case cases[] = {
      {"4k3/8/8/8/3P4/8/8/4K3 w - - 0 1", bb("d4"), "no stoppers"},
      {"4k3/4p3/8/8/3P4/8/8/4K3 w - - 0 1", 0, "a stopper ahead on a neighbour file"},
      // Lever only: d5 faces e6 which it can capture; it is passed when the
      // capture clears the way (supporters >= levers - 1).
      {"4k3/8/4p3/3P4/8/8/8/4K3 w - - 0 1", bb("d5"), "lever"},
      // Blocked on the fifth by d6 with c4 ready to step to c5, which only d6
      // covers: second rule.
      {"4k3/8/3p4/3P4/2P5/8/8/4K3 w - - 0 1", bb("d5"), "blocked on the fifth, helper behind"},
      // The same a rank lower is not passed.
      {"4k3/8/8/3p4/3P4/2P5/8/4K3 w - - 0 1", 0, "blocked on the fourth"},
      // Helper square covered by b6 as well: not passed.
      {"4k3/8/1p1p4/3P4/2P5/8/8/4K3 w - - 0 1", 0, "helper square covered twice"},
  };
  for (const Case& c : cases) {
    EvalBoard e(c.fen);
    EXPECT_EQ(entryOf(e).passedPawns[WHITE] & ~(bb("c4") | bb("c3")), c.whitePassed) << c.why << ": " << c.fen;
  }
}

TEST(KingShelter, CacheFollowsKingSquareAndCastlingRights) {
  EvalBoard e("r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq - 0 1");
  e.eval();
  PawnEntry& p = entryOf(e);
  ASSERT_EQ(p.kingSquare[WHITE], sq("e1"));
  ASSERT_EQ(p.kingSquare[BLACK], sq("e8"));
  const Board& b = e.board;
  // Both rights kept: the best of the king's square and the two castled squares.
  const int best = std::max({shelterValue(b, WHITE, sq("e1")), shelterValue(b, WHITE, sq("g1")),
                             shelterValue(b, WHITE, sq("c1"))});
  EXPECT_EQ(mgValue(p.kingSafety[WHITE]), best);
  EXPECT_EQ(egValue(p.kingSafety[WHITE]), -16);  // nearest own pawn one square away
  EXPECT_EQ(p.castlingCache, 15);

  // Same pawns and kings, White without castling rights: only White's cache
  // is recomputed.
  EvalBoard f("r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w kq - 0 1");
  ASSERT_EQ(f.board.st->pawnKey, e.board.st->pawnKey);
  // Share the pawn table entry: copy it over, then mark Black's shelter so a
  // recomputation would show.
  PawnEntry& q = entryOf(f);
  q = p;
  q.kingSafety[BLACK] = makeScore(777, 7);
  f.eval();
  EXPECT_EQ(q.castlingCache, 12);
  EXPECT_EQ(mgValue(q.kingSafety[WHITE]), shelterValue(f.board, WHITE, sq("e1")));
  EXPECT_EQ(q.kingSafety[BLACK], makeScore(777, 7));
}

TEST(KingShelter, ShelterValueWorkedExamples) {
  struct Case {
    const char* fen;
    int colour;
    const char* king;
    int value;
  };
  const Case cases[] = {
      // g1 behind f2 g2 h2, no enemy pawns: 5 + (83 - 8) + (93 - 33) + (76 - 38).
      {"4k3/8/8/8/8/8/5PPP/6K1 w - - 0 1", WHITE, "g1", 178},
      {"6k1/5ppp/8/8/8/8/8/4K3 w - - 0 1", BLACK, "g8", 178},
      // Corner king with an enemy pawn right in front: -5 + 374, file f
      // (-6 + 7), file g (93 - 33), file h (7 - 79).
      {"4k3/8/8/8/8/8/6Pp/7K w - - 0 1", WHITE, "h1", 358},
      // Enemy pawn right in front of our g-pawn (g4 against g3, relative ranks
      // 3 and 2) takes the blocked storm row: 5 + 75 + (52 - (-12)) + 38.
      {"4k3/8/8/8/6p1/6P1/5P1P/6K1 w - - 0 1", WHITE, "g1", 182},
  };
  for (const Case& c : cases) {
    EvalBoard e(c.fen);
    EXPECT_EQ(shelterValue(e.board, c.colour, sq(c.king)), c.value) << c.fen;
  }
}

}  // namespace
}  // namespace tarq::test
