// The integer net: hand-worked outputs of the integer formula, agreement
// of the integer and float forward passes, and the net file (round trip,
// checksum, every kind of damage refused).
#include <cmath>
#include <cstring>

#include "quantised.h"
#include "synthetic.h"
#include "train_test_util.h"

namespace tarq::train {
namespace {

// Zeroes every weight and bias, so a case sees just the few values it sets itself. The sizes also
// show the layout: one row of hidden weights per feature, and per bucket two runs of hidden output
// weights, the first for the side to move and the second for the other side.
QuantNet zeroNet(int hidden, int buckets) {
  QuantNet q;
  q.shape = {hidden, buckets};
  q.featureWeights.assign(size_t(FEATURES) * size_t(hidden), 0);
  q.featureBias.assign(size_t(hidden), 0);
  q.outputWeights.assign(2 * size_t(hidden) * size_t(buckets), 0);
  q.outputBias.assign(size_t(buckets), 0);
  return q;
}

// EXPECT_TRUE does not stop the test, so a refused FEN is reported here and the caller still goes
// on with whatever the record holds. An ASSERT would not compile in a function that returns a
// value.
Record fromFen(const std::string& fen) {
  Record r;
  std::string error;
  EXPECT_TRUE(recordFromFen(fen, r, error)) << error;
  return r;
}

// White rook a1: feature 192 for white, 632 for black.
struct HandCase {
  const char* label;
  const char* fen;
  // A plain function pointer, so the lambdas in the table cannot capture; whatever they change
  // must come through the net passed in.
  void (*setUp)(QuantNet&);
  int expected;
};

TEST(IntegerOutput, HandWorkedCases) {
  const char* W = "4k3/8/8/8/8/8/8/R3K3 w - - 0 1";
  const char* B = "4k3/8/8/8/8/8/8/R3K3 b - - 0 1";
  // With 32 hidden units the row of feature f starts at f * 32. Output weights 0 to 31 are applied
  // to the side to move's accumulator and 32 to 63 to the other side's, which is why swapping the
  // side to move swaps the weight that counts.
  const HandCase cases[] = {
      // 255^2 * 64 / 255 * 400 / (255 * 64) = 400
      {"full activation, own half", W, [](QuantNet& q) { q.featureBias[0] = 255, q.outputWeights[0] = 64; }, 400},
      {"bias above QA is clamped", W, [](QuantNet& q) { q.featureBias[3] = 505, q.outputWeights[3] = 64; }, 400},
      {"negative accumulator is zero", W, [](QuantNet& q) { q.featureBias[0] = -300, q.outputWeights[0] = 64; }, 0},
      // 128^2 * 32 / 255 = 2056 (truncated); * 400 / 16320 = 50.39 -> 50
      {"half activation", W, [](QuantNet& q) { q.featureBias[1] = 128, q.outputWeights[1] = 32; }, 50},
      // -65025 / 255 = -255; -255 * 400 / 16320 = -6.25 -> -6 (toward zero)
      {"truncation toward zero", W, [](QuantNet& q) { q.featureBias[0] = 255, q.outputWeights[0] = -1; }, -6},
      {"output bias alone", W, [](QuantNet& q) { q.outputBias[0] = 16320 * 3; }, 1200},
      // The rook's row lifts only the white perspective's accumulator.
      {"own piece, stm half", W, [](QuantNet& q) { q.featureWeights[192 * 32] = 255, q.outputWeights[0] = 64; }, 400},
      {"own piece, other half", W,
       [](QuantNet& q) { q.featureWeights[192 * 32] = 255, q.outputWeights[32] = 64; }, 0},
      {"black to move: white's half is the other", B,
       [](QuantNet& q) { q.featureWeights[192 * 32] = 255, q.outputWeights[32] = 64; }, 400},
      {"black to move: rook seen by black", B,
       [](QuantNet& q) { q.featureWeights[632 * 32] = 255, q.outputWeights[0] = -64; }, -400},
      {"rows add up", W,
       [](QuantNet& q) {
         // The rows of white's rook, white's king and black's king as white sees them. 100 + 100 +
         // 55 = 255 reaches full activation exactly, without help from the clamp, so a row left
         // out would lower the result below 400.
         q.featureWeights[192 * 32] = 100, q.featureWeights[324 * 32] = 100, q.featureWeights[764 * 32] = 55;
         q.outputWeights[0] = 64;
       },
       400},
  };
  for (const HandCase& c : cases) {
    // A fresh net for each case keeps the weights set by one case out of the next.
    QuantNet q = zeroNet(32, 1);
    c.setUp(q);
    EXPECT_EQ(evaluateQuantised(q, fromFen(c.fen)), c.expected) << c.label;
  }
}

// The first position has 3 pieces and falls in bucket 0, the second has 18 and falls in bucket 1.
// With all weights zero the output is the chosen bias alone, scaled by 400 / 16320, so a wrong
// bucket shows at once.
TEST(IntegerOutput, BucketPicksItsWeightsAndBias) {
  QuantNet q = zeroNet(32, 2);
  q.outputBias[0] = 16320;      // 400
  q.outputBias[1] = -16320 * 2;  // -800
  EXPECT_EQ(evaluateQuantised(q, fromFen("4k3/8/8/8/8/8/8/R3K3 w - - 0 1")), 400);
  EXPECT_EQ(evaluateQuantised(q, fromFen("rnbqkbnr/pppppppp/8/8/8/8/P7/4K3 w - - 0 1")), -800);  // 18 pieces
}

// Float forward of the dequantised net: the integer path differs only by its
// two truncating divisions (under 1.03 Value units) and float rounding.
// Against the original float net, the bound adds what rounding the weights
// can change: each accumulator by (pieces + 1) / (2 QA), each output weight
// by 1 / (2 QB).
void expectIntegerMatchesFloat(const FloatNet& net, const std::vector<Record>& positions, bool withinLimits = true) {
  // The net is quantised once and then turned back into floats. Comparing with that copy tests the
  // integer arithmetic by itself; comparing with the original net further down also takes in the
  // rounding of the weights.
  const QuantNet q = quantise(net);
  const FloatNet back = dequantise(q);
  const int h = net.shape.hidden;
  // One buffer for both accumulators: the side to move in the first h places, the other side in
  // the next h. A bucket's output weights lie in the same order, so one index can run over both
  // below.
  FloatVector acc(2 * size_t(h));
  double worst = 0;
  for (const Record& r : positions) {
    const int integer = evaluateQuantised(q, r);
    const double exact = evaluateFloat(back, r);
    // The first division drops less than one unit of 1 / (255 * 64), which the scale of 400 makes
    // 0.0245 Value, and the second drops less than one whole Value. Together that is under 1.0245;
    // 1.05 leaves a little slack, and the relative term covers float rounding.
    ASSERT_NEAR(integer, exact, 1.05 + 1e-5 * std::fabs(exact)) << "dequantised net";
    // Clipping can move a weight much further than half a step, so the bound below does not hold
    // for nets beyond the limits. They are checked against the dequantised net alone.
    if (!withinLimits) continue;

    Sample s;
    decodeFor(net.shape, r, s);
    const double out = forward(net, s, acc.data(), acc.data() + h);
    // One row per piece plus the bias, each off by at most half a step of 1 / QA. With 3 pieces
    // that is 4 * 0.5 / 255 = 0.0078.
    const double dAcc = (s.count + 1) * 0.5 / QA;
    // Each bucket owns 2 * h output weights in a row, so the sample's bucket gives the offset of
    // its block.
    const float* w = net.outputWeights() + size_t(s.bucket) * 2 * size_t(h);
    double bound = 0;
    for (int j = 0; j < 2 * h; ++j) {
      // Clamping never pushes two values further apart, so dAcc still bounds the error after it.
      const double x = clamp01(acc[size_t(j)]);
      // The activation is squared, and (x + d)^2 - x^2 = 2xd + d^2. That error is multiplied by
      // the largest size the rounded weight can have, and the first term adds the weight's own
      // rounding at activation x^2. For x = 0.5 and d = 0.0078 the square moves by about 0.0079.
      bound += x * x * 0.5 / QB + (2 * x * dAcc + dAcc * dAcc) * (std::fabs(w[j]) + 0.5 / QB);
    }
    // Brings the sum to Value units, then adds half a step of the output bias (0.5 * 400 / 16320 =
    // 0.012) and the truncation allowance used above.
    bound = bound * OUTPUT_SCALE + 0.5 * OUTPUT_SCALE / (QA * QB) + 1.05;
    ASSERT_NEAR(integer, out, bound) << "float net";
    // Kept as a share of the bound, so positions with different bounds can be compared; the
    // assertion above keeps it at 1 or less.
    worst = std::max(worst, std::fabs(integer - out) / bound);
  }
  if (withinLimits) {
    // Some difference must have been seen. An empty list of positions, or integer and float
    // results that are all identical, would fail here instead of passing unnoticed.
    EXPECT_GT(worst, 0.0);
  }
}

TEST(IntegerOutput, EqualsTheFloatForwardWithinQuantisationError) {
  SyntheticOptions so;
  so.seed = 11;
  // The seed is fixed and the same 400 positions serve every net below, so a failure can be
  // repeated.
  const std::vector<Record> positions = syntheticRecords(400, so);
  expectIntegerMatchesFloat(makeNetwork({64, 8}, 3), positions);
  expectIntegerMatchesFloat(test::randomNet({64, 8}, 5, 0.12f, OUTPUT_WEIGHT_LIMIT), positions);
  // Weights past the limits, clipped by the quantiser: accumulators far
  // outside the activation's range, products at their largest.
  expectIntegerMatchesFloat(test::randomNet({32, 1}, 6, 2.5f, 3.0f, 0.0f), positions, false);
  // King buckets; factorised, the shared rows folded into every bucket.
  for (int count : {4, 16}) {
    KingBuckets kings;
    ASSERT_TRUE(kingBucketLayout(count, kings));
    expectIntegerMatchesFloat(test::randomNet({64, 8, kings}, 7, 0.12f, OUTPUT_WEIGHT_LIMIT), positions);
    expectIntegerMatchesFloat(test::randomNet({64, 8, kings, true}, 8, 0.08f, OUTPUT_WEIGHT_LIMIT), positions);
  }
}

TEST(IntegerOutput, EqualsTheFloatForwardOnRealPositions) {
  const std::vector<Record> positions = test::labeledRecords(300);
  REQUIRE_LABELED_SET(positions);
  expectIntegerMatchesFloat(test::randomNet({256, 8}, 9, 0.1f, 0.5f), positions);
}

TEST(Quantise, ClipsAndRoundsToTheFileLimits) {
  FloatNet net = makeNetwork({32, 1}, 1);
  // In steps of 1 / 255 a weight of 5.0 would be 1275, and in steps of 1 / 64 an output weight of
  // 3.0 would be 192. Both lie past their limits, so the limit itself must come out, with the sign
  // kept.
  net.featureWeights()[0] = 5.0f;
  net.featureWeights()[1] = -5.0f;
  // 0.49 of one step, just under the half at which rounding would give 1.
  net.featureWeights()[2] = 1.0f / 255.0f * 0.49f;
  net.featureBias()[0] = 0.1f;
  net.outputWeights()[0] = 3.0f;
  net.outputWeights()[1] = -0.5f;
  net.outputBias()[0] = 0.25f;
  const QuantNet q = quantise(net);
  EXPECT_EQ(q.featureWeights[0], MAX_FEATURE_WEIGHT);
  EXPECT_EQ(q.featureWeights[1], -MAX_FEATURE_WEIGHT);
  EXPECT_EQ(q.featureWeights[2], 0);
  EXPECT_EQ(q.featureBias[0], 26);  // 25.5 rounds away from zero
  EXPECT_EQ(q.outputWeights[0], MAX_OUTPUT_WEIGHT);
  EXPECT_EQ(q.outputWeights[1], -32);
  EXPECT_EQ(q.outputBias[0], 4080);  // 0.25 * 255 * 64
}

TEST(NetFile, Fnv1aKnownValues) {
  // Empty input leaves the hash at its starting value, and with length 0 the null pointer must not
  // be read.
  EXPECT_EQ(fnv1a64(nullptr, 0), 0xcbf29ce484222325ull);
  EXPECT_EQ(fnv1a64(reinterpret_cast<const uint8_t*>("a"), 1), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(fnv1a64(reinterpret_cast<const uint8_t*>("foobar"), 6), 0x85944171f73967e8ull);
}

TEST(NetFile, RoundTripKeepsEveryValue) {
  test::TempDir dir;
  KingBuckets eight;
  ASSERT_TRUE(kingBucketLayout(8, eight));
  const QuantNet kb = quantise(test::randomNet({32, 2, eight, true}, 22, 1.0f, 1.9f));
  // Quantising folds the shared rows into each bucket's own rows, so the factorised flag given to
  // the float net must be gone from the integer net's shape.
  EXPECT_FALSE(kb.shape.factorised);
  const std::vector<uint8_t> image = serialiseNet(kb);
  // A 32-byte header, 68 bytes for the king buckets, 2 bytes for each feature weight, feature bias
  // and output weight, 4 for each of the 2 output biases, and 8 for the checksum: 393652 bytes in
  // all. The 68 bytes are the count at offset 32 and the 64-byte map from offset 36.
  ASSERT_EQ(image.size(), 32 + 68 + 2 * (8 * 768 * 32 + 32 + 2 * 32 * 2) + 4 * 2 + 8u);
  EXPECT_EQ(image[4], 2);   // version
  EXPECT_EQ(image[32], 8);  // king buckets
  EXPECT_EQ(std::memcmp(image.data() + 36, eight.map, 64), 0);
  QuantNet kbBack;
  std::string error;
  ASSERT_TRUE(parseNet(image.data(), image.size(), kbBack, error)) << error;
  EXPECT_EQ(kbBack.shape, kb.shape);
  EXPECT_EQ(kbBack.featureWeights, kb.featureWeights);

  const QuantNet q = quantise(test::randomNet({64, 3}, 21, 1.0f, 1.9f));
  ASSERT_TRUE(writeNetFile(dir.file("n.tqnn"), q, error)) << error;
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(readWholeFile(dir.file("n.tqnn"), bytes, error));
  ASSERT_EQ(bytes.size(), 32 + 2 * (768 * 64 + 64 + 2 * 64 * 3) + 4 * 3 + 8u);
  // The literal contains zero bytes, so the length is given and memcmp is used; a string
  // comparison would stop at the first zero.
  EXPECT_EQ(std::memcmp(bytes.data(), "TQNN\1\0\0\0\0\3\0\0\100\0\0\0\3\0\0\0\377\0\0\0\100\0\0\0\220\1\0\0", 32), 0);
  uint64_t stored;
  // The checksum fills the last 8 bytes and covers all that precedes it. It is copied out because
  // its place in the buffer need not be aligned for a 64-bit read.
  std::memcpy(&stored, bytes.data() + bytes.size() - 8, 8);
  EXPECT_EQ(stored, fnv1a64(bytes.data(), bytes.size() - 8));

  QuantNet back;
  ASSERT_TRUE(readNetFile(dir.file("n.tqnn"), back, error)) << error;
  EXPECT_EQ(back.shape, q.shape);
  EXPECT_EQ(back.featureWeights, q.featureWeights);
  EXPECT_EQ(back.featureBias, q.featureBias);
  EXPECT_EQ(back.outputWeights, q.outputWeights);
  EXPECT_EQ(back.outputBias, q.outputBias);
  // A successful write must leave nothing behind under the .tmp name.
  EXPECT_FALSE(std::filesystem::exists(dir.file("n.tqnn.tmp")));
}

TEST(NetFile, DamagedFilesAreRefused) {
  const std::vector<uint8_t> good = serialiseNet(quantise(makeNetwork({32, 2}, 4)));
  // Computes the checksum again after a change, so the parser cannot refuse the image for its
  // checksum and has to notice the changed field. It works on its own copy, which must hold at
  // least the 8 bytes of the sum.
  auto resealed = [](std::vector<uint8_t> b) {
    const uint64_t sum = fnv1a64(b.data(), b.size() - 8);
    std::memcpy(b.data() + b.size() - 8, &sum, 8);
    return b;
  };
  // Overwrites one 32-bit header field of a good image. The cases use these offsets: version 4,
  // inputs 8, hidden 12, buckets 16, QA 20, QB 24, scale 28.
  auto withU32 = [&](size_t at, uint32_t v) {
    std::vector<uint8_t> b = good;
    std::memcpy(b.data() + at, &v, 4);
    return resealed(b);
  };
  struct Case {
    const char* label;
    std::vector<uint8_t> bytes;
  };
  // The flipped bytes and the changed lengths keep the old checksum on purpose; the other edits
  // are resealed. Some values are legal in themselves, such as 64 hidden units, and are wrong just
  // because the image has the size of a 32-unit net.
  std::vector<Case> cases = {
      {"empty", {}},
      {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 32)},
      {"one byte short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
      {"one byte long", [&] { auto b = good; b.push_back(0); return b; }()},
      {"bad magic", [&] { auto b = good; b[0] = 'X'; return resealed(b); }()},
      {"version 2", withU32(4, 2)},
      {"769 inputs", withU32(8, 769)},
      {"hidden 0", withU32(12, 0)},
      {"hidden 48", withU32(12, 48)},
      {"hidden 64 (size no longer fits)", withU32(12, 64)},
      {"0 buckets", withU32(16, 0)},
      {"9 buckets", withU32(16, 9)},
      {"1 bucket (size no longer fits)", withU32(16, 1)},
      {"QA 256", withU32(20, 256)},
      {"QB 63", withU32(24, 63)},
      {"scale 401", withU32(28, 401)},
      {"payload byte flipped", [&] { auto b = good; b[1000] ^= 1; return b; }()},
      {"checksum byte flipped", [&] { auto b = good; b.back() ^= 0x80; return b; }()},
      {"feature weight 506", [&] { auto b = good; b[32] = 0xFA, b[33] = 0x01; return resealed(b); }()},
      {"output weight -127",
       [&] {
         auto b = good;
         // Skips the header, the 768 * 32 feature weights and the 32 biases, 2 bytes each, to byte
         // 49248, the first output weight. The low byte comes first, so 0x81, 0xFF reads as
         // 0xFF81, which is -127.
         const size_t at = 32 + 2 * (768 * 32 + 32);
         b[at] = 0x81, b[at + 1] = 0xFF;
         return resealed(b);
       }()},
  };
  for (const Case& c : cases) {
    QuantNet q;
    std::string error;
    EXPECT_FALSE(parseNet(c.bytes.data(), c.bytes.size(), q, error)) << c.label;
    EXPECT_FALSE(error.empty()) << c.label;
  }
  QuantNet q;
  std::string error;
  // The image all the cases were made from must still parse, which ties the refusals above to the
  // damage.
  EXPECT_TRUE(parseNet(good.data(), good.size(), q, error)) << error;

  KingBuckets four;
  ASSERT_TRUE(kingBucketLayout(4, four));
  const std::vector<uint8_t> good2 = serialiseNet(quantise(makeNetwork({32, 2, four}, 4)));
  ASSERT_TRUE(parseNet(good2.data(), good2.size(), q, error)) << error;
  // Changes one byte and reseals. For the count at offset 32 this is the low byte, enough for the
  // small values used here.
  auto spoiled = [&](size_t at, uint8_t v) {
    std::vector<uint8_t> b = good2;
    b[at] = v;
    return resealed(b);
  };
  // The map must give a square and its a-h mirror the same bucket. Squares 62 and 57 are such a
  // pair (62 ^ 7 = 57), so setting both to 4 keeps the symmetry and leaves an entry outside
  // buckets 0 to 3. A count of 5 leaves bucket 4 without a square, and 50 bytes end inside the
  // 100-byte header.
  const std::vector<Case> bucketCases = {
      {"version 2 read as 1", spoiled(4, 1)},
      {"0 king buckets", spoiled(32, 0)},
      {"33 king buckets", spoiled(32, 33)},
      {"a bucket unused", spoiled(32, 5)},
      {"map not symmetric", spoiled(36 + 8, 3)},
      {"map entry beyond the count", [&] { auto b = good2; b[36 + 62] = b[36 + 57] = 4; return resealed(b); }()},
      {"half the header", std::vector<uint8_t>(good2.begin(), good2.begin() + 50)},
  };
  for (const Case& c : bucketCases) {
    EXPECT_FALSE(parseNet(c.bytes.data(), c.bytes.size(), q, error)) << c.label;
    EXPECT_FALSE(error.empty()) << c.label;
  }
}

}  // namespace
}  // namespace tarq::train
