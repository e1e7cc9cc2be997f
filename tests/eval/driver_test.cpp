// The evaluation driver: lazy exit, endgame functions, scale factor, phase
// blend and tempo, with the worked examples that pin down its arithmetic.
#include "eval_fixture.h"

namespace tarq::test {
namespace {

// Sets the contempt so that mg + eg of the total after the pawn step is
// exactly `target`.
void aimLazySum(EvalBoard& e, int target) {
  e.setContempt(0);
  const EvalTrace t = e.trace();
  const Score before = t.material + t.pawns;
  e.setContempt(makeScore(target - (mgValue(before) + egValue(before)), 0));
}

TEST(EvalDriver, LazyThresholdIsInclusiveAndCarriesNoTempo) {
  struct Case {
    const char* fen;
    int sum;
    bool lazy;
    Value expected;  // when lazy
  };
  const Case cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 3002, true, 1501},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1", 3002, true, -1501},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", -3002, true, -1501},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 3003, true, 1501},  // truncated
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", -3003, true, -1501},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 3001, false, 0},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", -3001, false, 0},
  };
  for (const Case& c : cases) {
    EvalBoard e(c.fen);
    aimLazySum(e, c.sum);
    const EvalTrace t = e.trace();
    EXPECT_EQ(t.lazy, c.lazy) << c.sum;
    if (c.lazy) {
      EXPECT_EQ(e.eval(), c.expected) << c.sum;
    }
  }
}

TEST(EvalDriver, EndgameFunctionValueIgnoresContemptAndTempo) {
  // KRK with the strong side to move: 10000 + 1282 + PushToEdges(a8) 100 +
  // PushClose(distance 2) 100; stalemate with the bare king to move is 0.
  struct Case {
    const char* fen;
    Value expected;
  };
  const Case cases[] = {
      {"k7/1R6/1K6/8/8/8/8/8 w - - 0 1", 11482},
      {"k7/1R6/1K6/8/8/8/8/8 b - - 0 1", 0},
      {"8/8/8/8/8/1k6/1r6/K7 w - - 0 1", 0},       // colours exchanged
      {"8/8/8/8/8/1k6/1r6/K7 b - - 0 1", 11482},
  };
  for (const Case& c : cases) {
    EvalBoard e(c.fen);
    e.setContempt(makeScore(50, 50));
    EXPECT_EQ(e.eval(), c.expected) << c.fen;
    EXPECT_TRUE(e.trace().endgameFunction) << c.fen;
  }
}

TEST(EvalDriver, KingsAloneGiveExactlyTempo) {
  for (const char* fen : {"8/8/8/4k3/8/8/8/4K3 w - - 0 1", "8/8/8/4k3/8/8/8/4K3 b - - 0 1",
                          "k7/8/8/8/8/8/8/7K w - - 0 1"}) {
    EvalBoard e(fen);
    EXPECT_EQ(e.eval(), Tempo) << fen;
  }
}

TEST(EvalDriver, OppositeBishopsScaling) {
  struct Case {
    const char* fen;
    int scaleFactor;
  };
  const Case cases[] = {
      // Lone bishops and one pawn; KBPKB says nothing (its bishop is close to the pawn).
      {"1k6/3b4/4P3/8/8/8/8/2B3K1 w - - 0 1", 9},
      // Lone bishops and two pawns (each side's bishop-and-pawns rule says nothing).
      {"1k6/3b4/2p1P3/8/8/8/8/2B3K1 w - - 0 1", 31},
      // A rook each as well.
      {"1k2r3/3b4/4P3/8/8/8/8/2B2RK1 w - - 0 1", 46},
      // Same-coloured bishops: the pawn-count cap, 40 + 7 x the strong side's pawns.
      {"1k2r3/4b3/4P3/8/8/8/8/2B2RK1 w - - 0 1", 47},
  };
  for (const Case& c : cases) {
    EvalBoard e(c.fen);
    const EvalTrace t = e.trace();
    ASSERT_FALSE(t.lazy || t.endgameFunction) << c.fen;
    EXPECT_GT(egValue(t.total), 0) << c.fen;
    EXPECT_EQ(t.scaleFactor, c.scaleFactor) << c.fen;
  }
}

TEST(EvalDriver, ArithmeticSteps) {
  // King danger: kd^2 / 4096 and kd / 16, nothing for a negative kd.
  EXPECT_EQ(kingDangerScore(64), makeScore(1, 4));
  EXPECT_EQ(kingDangerScore(0), 0);
  EXPECT_EQ(kingDangerScore(-5), 0);
  EXPECT_EQ(kingDangerScore(1000), makeScore(244, 62));

  // Initiative may shrink the endgame part to zero but never flip its sign.
  struct Initiative {
    int eg, complexity, correction;
  };
  const Initiative initiative[] = {
      {30, -50, -30}, {-30, -50, 30}, {0, 200, 0}, {30, 20, 20}, {-30, 20, -20}, {100, -50, -50},
  };
  for (const Initiative& c : initiative)
    EXPECT_EQ(initiativeCorrection(c.eg, c.complexity), c.correction) << c.eg << " " << c.complexity;

  // Blend: e = eg (128 - p) sf / 64, v = (mg p + e) / 128, truncating toward zero.
  struct Blend {
    int mg, eg, phase, sf;
    Value v;
  };
  const Blend blend[] = {
      {100, 200, 128, 64, 100}, {100, 200, 0, 64, 200}, {100, 200, 0, 32, 100},
      {100, 200, 64, 64, 150},  {-7, -3, 64, 64, -5},   {0, -1, 1, 64, 0},
  };
  for (const Blend& c : blend)
    EXPECT_EQ(blendPhases(makeScore(c.mg, c.eg), c.phase, c.sf), c.v) << c.mg << " " << c.eg;
}

TEST(EvalDriver, ContemptIsAddedFromWhitesSide) {
  EvalBoard w("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3");
  EvalBoard b("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 2 3");
  const Value w0 = w.eval(), b0 = b.eval();
  w.setContempt(makeScore(40, 40));
  b.setContempt(makeScore(40, 40));
  EXPECT_GT(w.eval(), w0);
  EXPECT_LT(b.eval(), b0);
}

TEST(EvalDriver, SpaceOnlyWithEnoughMaterial) {
  // Full armies: space counts. Queens, rooks and minors traded down below
  // 12222 in total: it does not.
  EvalBoard full("rnbqkbnr/pppppppp/8/8/3PP3/8/PPP2PPP/RNBQKBNR b KQkq - 0 2");
  EXPECT_NE(full.trace().space, 0);
  EvalBoard thin("4k3/pppppppp/8/8/3PP3/8/PPP2PPP/R3K2R b - - 0 2");
  EXPECT_EQ(thin.trace().space, 0);
}

TEST(EvalPieces, TrappedRookCostsDoubleWithoutCastlingRights) {
  // Rook h1 with three moves (h2, h3, h4), king g1, own pawn on the h-file:
  // 92 - 22 x 3 = 26 in the middle game, 52 once the right is gone. Only
  // White's piece terms change between the two.
  struct Case {
    const char* withRight;
    const char* withoutRight;
    int difference;
  };
  const Case cases[] = {
      {"rk6/8/8/8/7P/8/8/6KR w K - 0 1", "rk6/8/8/8/7P/8/8/6KR w - - 0 1", 26},
      {"6kr/8/8/7p/8/8/8/RK6 b k - 0 1", "6kr/8/8/7p/8/8/8/RK6 b - - 0 1", -26},  // Black's rook
  };
  // A right with the king on g1 exists only in Chess960 (no bishop stands in
  // a corner, so the mode changes no other term).
  for (const Case& c : cases) {
    EvalBoard a(c.withRight, true), b(c.withoutRight, true);
    EXPECT_EQ(a.trace().pieces - b.trace().pieces, makeScore(c.difference, 0)) << c.withRight;
  }
}

}  // namespace
}  // namespace tarq::test
