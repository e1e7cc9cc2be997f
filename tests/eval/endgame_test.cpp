// Recognised endgames: evaluation functions through evaluate, scaling
// functions called directly, each case also checked with colours exchanged.
#include "eval_fixture.h"

namespace tarq::test {
namespace {

// Each expected value is written as the sum of its terms, so a failure shows which term moved.
// With bishops on c1 and d2, both dark, the sum is 1732; moving one to the light square e2 adds
// the 10000 and gives 11732.
TEST(EndgameEval, Values) {
  struct Case {
    const char* fen;
    Value expected;  // for the side to move
    const char* why;
  };
  // Signs follow the side to move, not the colour of the strong side. The KBNK rows have the bare
  // king to move and are negative, -10280 in the dark corner and -10190 in the light one, while
  // the exchanged rows have Black both strong and to move and stay positive.
  const Case cases[] = {
      {"8/8/8/4k3/8/8/3B4/2B1K3 w - - 0 1", 1652 + 20 + 60, "two bishops on one colour: no win bonus"},
      {"8/8/8/4k3/8/8/4B3/2B1K3 w - - 0 1", 10000 + 1652 + 20 + 60, "bishops on both colours"},
      {"k7/8/8/8/8/8/8/2NNK3 w - - 0 1", 0, "two knights cannot force mate"},
      {"8/8/8/8/3K4/5N2/3B4/k7 b - - 0 1", -(10000 + 80 + 200), "KBNK, dark bishop, dark corner"},
      {"8/8/8/8/3K4/5N2/3B4/7k b - - 0 1", -(10000 + 60 + 130), "KBNK, dark bishop, light corner"},
      {"k7/8/8/8/3p4/8/3K4/7R w - - 0 1", 1373 - 2, "KRKP, king in front of the pawn"},
      {"k7/8/8/8/8/8/b7/4K2R w - - 0 1", 100, "KRKB"},
      {"k7/8/8/8/8/8/n7/4K2R w - - 0 1", 100 + 90, "KRKN"},
      {"4K3/8/8/8/8/8/pk6/7Q w - - 0 1", 20, "KQKP, guarded rook pawn on the seventh"},
      {"4K3/8/8/8/8/8/3pk3/7Q w - - 0 1", 2430 + 20, "KQKP, centre pawn"},
      {"1k6/8/8/8/8/8/r7/3QK3 w - - 0 1", 1297 + 90 + 10, "KQKR"},
      // The same with colours exchanged.
      {"3k3r/8/8/8/8/8/8/4K3 b - - 0 1", 10000 + 1282 + 70 + 10, "KRK for Black, strong side to move"},
      {"3qk3/R7/8/8/8/8/8/1K6 b - - 0 1", 1297 + 90 + 10, "KQKR for Black"},
      {"K7/8/3P4/8/3k4/8/8/7r b - - 0 1", 1373 - 2, "KRKP for Black"},
  };
  for (const Case& c : cases) {
    EvalBoard e(c.fen);
    // Checked besides the value, because an expected 0 or a small number could also come out of
    // the general evaluation.
    EXPECT_TRUE(e.trace().endgameFunction) << c.why;
    EXPECT_EQ(e.eval(), c.expected) << c.why << ": " << c.fen;
  }
}

// The factor is compared as the function returns it, before any blending. It has no sign: the rule
// 8 position gives 10 for White and again 10 with colours exchanged.
TEST(EndgameScale, Factors) {
  struct Case {
    const char* fen;
    // `strong` is the side whose advantage is scaled, which need not own the pawns: in the KQKRPs
    // rows it is the queen's side.
    int function, strong, expected;
    const char* why;
  };
  // Drawn patterns stand beside near misses that must give SCALE_NONE. With the pawn on a4 the
  // queening square a8 is light, so the dark bishop on c1 gives 0 and the light one on d1 gives no
  // verdict. Where a pawn checks the defending king, the defender has to be the side to move, or
  // the position would be illegal.
  const Case cases[] = {
      // KRPKR
      {"8/8/2k4r/8/8/2P5/7R/6K1 w - - 0 1", SC_KRPKR, WHITE, 10, "rule 8: defending king on the file ahead"},
      {"6k1/7r/2p5/8/8/2K4R/8/8 b - - 0 1", SC_KRPKR, BLACK, 10, "rule 8, colours exchanged"},
      {"8/8/3k3r/8/8/2P5/7R/6K1 w - - 0 1", SC_KRPKR, WHITE, 24 - 2 * 5, "rule 8: king a file beside"},
      {"2k5/8/r7/2P5/2K5/8/8/7R w - - 0 1", SC_KRPKR, WHITE, 0, "rule 1: third-rank defence"},
      {"5k2/8/7r/5P2/5K2/8/8/R7 w - - 0 1", SC_KRPKR, WHITE, 0, "rule 1 on the king side"},
      {"8/8/8/8/2P5/8/2K4R/k6r w - - 0 1", SC_KRPKR, WHITE, SCALE_NONE, "no rule applies"},
      // KRPPKRP
      {"7k/6p1/7P/6P1/8/8/r7/4K2R w - - 0 1", SC_KRPPKRP, WHITE, 44, "king in front of both pawns"},
      {"7k/p7/7P/6P1/8/8/r7/4K2R w - - 0 1", SC_KRPPKRP, WHITE, SCALE_NONE, "a passed pawn"},
      // KNPK
      {"k7/P7/8/8/8/8/8/4K1N1 w - - 0 1", SC_KNPK, WHITE, 0, "rook pawn on the seventh, king in the corner"},
      {"4k3/8/8/8/8/8/7p/1n5K b - - 0 1", SC_KNPK, BLACK, 0, "the same for Black on the h-file"},
      {"1k6/1P6/8/8/8/8/8/4K1N1 w - - 0 1", SC_KNPK, WHITE, SCALE_NONE, "knight pawn"},
      // KBPsK
      {"1k6/8/8/8/P7/8/8/2B1K3 w - - 0 1", SC_KBPSK, WHITE, 0, "wrong rook pawn"},
      {"1k6/8/8/8/P7/8/8/3BK3 w - - 0 1", SC_KBPSK, WHITE, SCALE_NONE, "right bishop"},
      // KPsK
      {"k7/8/8/8/P7/P7/8/4K3 w - - 0 1", SC_KPSK, WHITE, 0, "rook pawns, king in front"},
      {"k7/8/8/8/P7/1P6/8/4K3 w - - 0 1", SC_KPSK, WHITE, SCALE_NONE, "a knight pawn"},
      // KQKRPs
      {"6k1/6p1/5r2/8/8/8/8/3QK3 w - - 0 1", SC_KQKRPS, WHITE, 0, "rook fortress on the third rank"},
      {"6k1/5p2/6r1/8/8/8/8/3QK3 w - - 0 1", SC_KQKRPS, WHITE, 0, "rook defended from f7"},
      {"6k1/6p1/4r3/8/8/8/8/3QK3 w - - 0 1", SC_KQKRPS, WHITE, SCALE_NONE, "rook undefended"},
      // KBPKB
      {"8/8/4k3/8/4P3/8/8/2B1K1b1 w - - 0 1", SC_KBPKB, WHITE, 0, "defending king blocks the pawn"},
      // KBPPKB with level pawns: the king blockades one (and is in check from the
      // other), the bishop holds the other.
      {"8/6b1/3k4/3PP3/8/8/2B5/K7 b - - 0 1", SC_KBPPKB, WHITE, 0, "king in front of the d-pawn"},
      {"8/1b6/4k3/3PP3/8/8/5B2/7K b - - 0 1", SC_KBPPKB, WHITE, 0, "the file mirror: king in front of the e-pawn"},
      {"7k/5b2/8/8/3pp3/4K3/1B6/8 w - - 0 1", SC_KBPPKB, BLACK, 0, "the mirror with colours exchanged"},
      {"8/6b1/8/3PP3/3k4/8/2B5/K7 w - - 0 1", SC_KBPPKB, WHITE, SCALE_NONE, "king behind the pawns"},
  };
  for (const Case& c : cases) {
    EvalBoard e(c.fen);
    // Called through the table with the strong side given, so the result does not depend on which
    // function evaluate would choose.
    EXPECT_EQ(ScaleFunctions[c.function](e.board, c.strong), c.expected) << c.why << ": " << c.fen;
  }
}

// Runs a KBPsK row from above through the whole evaluation, showing that the factor reaches the
// blend.
TEST(EndgameScale, ZeroFactorLeavesOnlyTempo) {
  // Wrong rook pawn: scale 0 and phase 0 leave nothing but the tempo.
  EvalBoard e("1k6/8/8/8/P7/8/8/2B1K3 w - - 0 1");
  EXPECT_EQ(e.eval(), Tempo);
  // Tempo alone could also come from an endgame part that is already zero; this shows that the
  // scaling caused it.
  EXPECT_EQ(e.trace().scaleFactor, 0);
}

}  // namespace
}  // namespace tarq::test
