// Growing a trained net into a bigger one (--init with shape flags): the
// grown net's integer output equals the source's wherever the king-bucket
// mirroring lets it, and shapes it cannot grow into are refused.
#include "quantised.h"
#include "train_test_util.h"

namespace tarq::train {
namespace {

Record fromFen(const std::string& fen) {
  Record r;
  std::string error;
  EXPECT_TRUE(recordFromFen(fen, r, error)) << error;
  return r;
}

// Which files the kings stand on decides what the grown net can equal: a
// perspective whose king stands on files e-h reads the board mirrored.
enum class Kings { QueenSide, KingSide, Split };
struct Position {
  const char* fen;
  Kings kings;
};
const Position POSITIONS[] = {
    {"r1bq1rk1/pppp1ppp/2n2n2/2b1p3/2B1P3/2N2N2/PPPP1PPP/R1BQ1RK1 w - - 6 6", Kings::KingSide},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", Kings::KingSide},
    {"2kr1b1r/ppp2ppp/2n5/3q4/3P4/2N5/PPP2PPP/2KR3R b - - 1 10", Kings::QueenSide},
    {"8/2k5/8/3pP3/8/8/2K5/8 w - - 0 1", Kings::QueenSide},
    {"2kr3r/ppp2ppp/8/8/8/8/PPP2PPP/R4RK1 w - - 0 14", Kings::Split},
    {"8/5k2/3p4/8/2P5/1K6/8/8 b - - 0 40", Kings::Split},
    {"6k1/5ppp/8/8/8/8/5PPP/6K1 b - - 0 30", Kings::KingSide},
    {"1k6/8/8/8/8/8/8/K7 w - - 0 60", Kings::QueenSide},
};

// A source as --init reads it from a net file: the floats its integers mean.
FloatNet plainSource(int hidden, uint64_t seed) {
  return dequantise(quantise(test::randomNet({hidden, 8}, seed, 0.1f, 0.5f)));
}

// Every row the same as its file mirror's: a net that sees no difference
// between a position and its mirror, neuron by neuron.
FloatNet symmetrised(FloatNet net) {
  const size_t h = size_t(net.shape.hidden);
  for (int f = 0; f < FEATURES; ++f)
    if ((f & 7) >= 4)
      std::copy_n(net.featureWeights() + size_t(f ^ 7) * h, h, net.featureWeights() + size_t(f) * h);
  return net;
}

NetShape kingBucketed(int hidden, int count, bool factorised) {
  NetShape shape{hidden, 8};
  EXPECT_TRUE(kingBucketLayout(count, shape.kings));
  shape.factorised = factorised;
  return shape;
}

TEST(Grow, StartsOutComputingWhatTheSourceDoes) {
  struct Case {
    const char* label;
    NetShape to;
  } const cases[] = {
      {"4 buckets, factorised", kingBucketed(64, 4, true)},
      {"16 buckets, factorised", kingBucketed(64, 16, true)},
      {"8 buckets, not factorised", kingBucketed(64, 8, false)},
      {"4 buckets, factorised, hidden 64 -> 96", kingBucketed(96, 4, true)},
      {"plain, hidden 64 -> 128", NetShape{128, 8}},
  };
  const FloatNet source = plainSource(64, 21);
  const QuantNet plain = quantise(source), symmetricPlain = quantise(symmetrised(source));
  for (const Case& c : cases) {
    ASSERT_EQ(growthProblem(source.shape, c.to), "") << c.label;
    const QuantNet grown = quantise(growNetwork(source, c.to, 5));
    const QuantNet symmetricGrown = quantise(growNetwork(symmetrised(source), c.to, 5));
    ASSERT_EQ(grown.shape.kings, c.to.kings) << c.label;
    for (const Position& p : POSITIONS) {
      const Record r = fromFen(p.fen);
      const bool mirrored = c.to.kings.count != 0 && p.kings == Kings::KingSide;
      if (c.to.kings.count == 0 || p.kings != Kings::Split) {
        EXPECT_EQ(evaluateQuantised(grown, r), evaluateQuantised(plain, mirrored ? mirrorFiles(r) : r))
            << c.label << ": " << p.fen;
      }
      EXPECT_EQ(evaluateQuantised(symmetricGrown, r), evaluateQuantised(symmetricPlain, r)) << c.label << ": " << p.fen;
    }
  }
  // A king-bucketed source keeps its buckets: the same output everywhere.
  const FloatNet bucketed = dequantise(quantise(test::randomNet(kingBucketed(64, 4, false), 22, 0.1f, 0.5f)));
  const QuantNet before = quantise(bucketed), after = quantise(growNetwork(bucketed, kingBucketed(96, 4, true), 5));
  for (const Position& p : POSITIONS)
    EXPECT_EQ(evaluateQuantised(after, fromFen(p.fen)), evaluateQuantised(before, fromFen(p.fen))) << p.fen;
}

TEST(Grow, NewNeuronsAreDrawnFromTheSeed) {
  const FloatNet source = plainSource(32, 3);
  const NetShape to = kingBucketed(64, 4, true);
  EXPECT_TRUE(growNetwork(source, to, 9).params == growNetwork(source, to, 9).params);
  EXPECT_FALSE(growNetwork(source, to, 9).params == growNetwork(source, to, 10).params);
}

TEST(Grow, ShapesItCannotGrowIntoAreRefused) {
  const NetShape plain{64, 8}, bucketed = kingBucketed(64, 4, false), factorised = kingBucketed(64, 4, true);
  struct Case {
    NetShape from, to;
    const char* message;
  } const cases[] = {
      {plain, NetShape{64, 4}, "the output buckets cannot change"},
      {plain, NetShape{32, 8}, "the hidden layer cannot shrink"},
      {bucketed, kingBucketed(64, 8, false), "king buckets can only be added to a plain net"},
      {factorised, plain, "king buckets can only be added to a plain net"},
      {factorised, bucketed, "a factorised net stays factorised"},
  };
  for (const Case& c : cases) EXPECT_EQ(growthProblem(c.from, c.to), c.message);
  // What needs no new weights grows too: a wider bucketed net, and an
  // unfactorised one gaining its shared block.
  EXPECT_EQ(growthProblem(bucketed, kingBucketed(128, 4, false)), "");
  EXPECT_EQ(growthProblem(bucketed, factorised), "");
}

}  // namespace
}  // namespace tarq::train
