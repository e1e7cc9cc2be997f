// Training: the gradient against finite differences, the loss going down,
// repeatable and resumable runs, the fit of K, the rate schedule and the
// checkpoint file.
#include <cmath>
#include <cstring>
#include <set>
#include <sstream>

#include "quantised.h"
#include "synthetic.h"
#include "train_test_util.h"
#include "trainer.h"

namespace tarq::train {
namespace {

// Wraps syntheticRecords so that a test chooses just the count, the seed and the scale k; the
// remaining options keep their defaults.
std::vector<Record> synthetic(size_t n, uint64_t seed, double k = 400.0) {
  SyntheticOptions so;
  so.seed = seed;
  so.k = k;
  return syntheticRecords(n, so);
}

// For a plain net, a king-bucketed one and a factorised one: the rows of
// both perspectives' buckets and the shared rows get their share.
TEST(Gradient, MatchesFiniteDifferences) {
  KingBuckets four;
  ASSERT_TRUE(kingBucketLayout(4, four));
  for (const NetShape& shape : {NetShape{32, 2}, NetShape{32, 2, four}, NetShape{32, 2, four, true}}) {
    const std::string where = std::to_string(shape.kings.count) + " king buckets" + (shape.factorised ? ", factorised" : "");
    TrainState st = makeTrainState(shape, 1, 400.0f);
    st.net = test::randomNet(shape, 2, 0.12f, 1.0f);
    TrainOptions o;
    o.lambda = 0.6f;
    // The trainer works on st itself, not on a copy, so the parameter edits further down reach
    // meanLoss through st.net.
    Trainer trainer(st, o);
    const std::vector<Record> records = synthetic(48, 3);

    FloatVector grad;
    trainer.lossAndGradient(records.data(), records.size(), grad);
    ASSERT_EQ(grad.size(), shape.size());

    // Parameters to check: rows that occur (features and shared rows), both
    // biases, output weights of both halves of both buckets.
    std::set<int> used;
    // activeRows fills the buffer and returns how many rows it wrote. The set drops duplicates and
    // sorts, which the picks by position below need.
    for (const Record& r : records) {
      Sample s;
      decodeFor(shape, r, s);
      uint16_t rows[MAX_ACTIVE_ROWS];
      used.insert(rows, rows + activeRows(shape, s.us, s.count, rows));
      used.insert(rows, rows + activeRows(shape, s.them, s.count, rows));
    }
    std::vector<size_t> params;
    // Lowest, highest, middle and quarter row of those in use. The shared block lies after the
    // bucket blocks, so in the factorised net the highest one is a shared row. Row f holds its
    // weight for hidden unit j at f * 32 + j.
    for (int f : {*used.begin(), *used.rbegin(), *std::next(used.begin(), long(used.size() / 2)),
                  *std::next(used.begin(), long(used.size() / 4))})
      for (int j : {0, 7, 31}) params.push_back(size_t(f) * 32 + size_t(j));
    for (int j : {0, 13, 31}) params.push_back(shape.featureBias() + size_t(j));
    // Two buckets times two halves times 32 units make 128 output weights. The offsets take two
    // from each run of 32: 0 and 5, 32 and 40, 64 and 77, 96 and 127.
    for (size_t j : {0, 5, 32, 40, 64, 77, 96, 127}) params.push_back(shape.outputWeights() + j);
    params.push_back(shape.outputBias());
    params.push_back(shape.outputBias() + 1);

    // Half the width of the central difference. The loss difference is divided by 0.002, so
    // rounding noise in it grows 500-fold; a much smaller step would drown the slope, a much
    // larger one would add curvature error.
    const float eps = 1e-3f;
    for (size_t i : params) {
      const float keep = st.net.params[i];
      st.net.params[i] = keep + eps;
      // Has to follow each edit of params, because net.combined is derived from them and would
      // otherwise lack the nudge.
      refreshCombined(st.net);
      const double up = trainer.meanLoss(records);
      st.net.params[i] = keep - eps;
      refreshCombined(st.net);
      const double down = trainer.meanLoss(records);
      // Puts back the saved value instead of subtracting eps, since float rounding could leave the
      // parameter slightly off for the later checks.
      st.net.params[i] = keep;
      refreshCombined(st.net);
      const double numeric = (up - down) / (2 * double(eps));
      EXPECT_NEAR(grad[i], numeric, 0.02 * std::fabs(numeric) + 5e-6) << where << ": parameter " << i;
    }

    // Rows no record reads get nothing at all.
    for (int f = 0; f < shape.rows(); ++f) {
      if (used.count(f)) continue;
      for (int j = 0; j < 32; ++j) ASSERT_EQ(grad[size_t(f) * 32 + size_t(j)], 0.0f) << where << ": row " << f;
    }
  }
}

// The threads' reduction (a factorised net's shared rows summed from the
// buckets') takes the step the checked gradient asks for: Adam's first step
// moves each parameter by about the rate against the sign of its gradient.
TEST(Training, FirstStepFollowsTheGradient) {
  KingBuckets four;
  ASSERT_TRUE(kingBucketLayout(4, four));
  const std::vector<Record> records = synthetic(200, 21);
  for (const NetShape& shape : {NetShape{32, 2}, NetShape{32, 2, four, true}}) {
    TrainState st = makeTrainState(shape, 4, 400.0f);
    TrainOptions o;
    o.threads = 3;
    // With all 200 records in one batch the epoch is a single step, and its gradient covers the
    // same records as lossAndGradient, in whatever order they are taken.
    o.batchSize = int(records.size());
    o.epochs = 1;
    o.weightDecay = 0.0f;
    o.progressSeconds = 0;
    Trainer trainer(st, o);
    FloatVector grad;
    trainer.lossAndGradient(records.data(), records.size(), grad);
    const FloatVector before = st.net.params;
    trainer.trainEpoch(records, nullptr);
    const float rate = learningRate(o, 0, 0.0);
    int checked = 0;
    for (size_t i = 0; i < before.size(); ++i) {
      // At such sizes the epsilon matters: for g = 1e-6, root * g is about 3.2e-8, so the step is
      // about 0.76 of the rate and reacts to tiny differences in how the threads sum.
      if (std::fabs(grad[i]) < 1e-6f) continue;
      // m = (1 - beta1) g, v = (1 - beta2) g^2, epsilon 1e-8.
      const double g = grad[i], root = std::sqrt(0.001);
      // On the first step the bias correction cancels 1 - beta1 and leaves root = sqrt(1 - beta2)
      // on top. For g = 0.01 this is 3.162e-4 / (3.162e-4 + 1e-8), so the parameter moves by
      // almost exactly the rate.
      const double expected = -double(rate) * root * g / (root * std::fabs(g) + 1e-8);
      ASSERT_NEAR(st.net.params[i] - before[i], expected, 2e-3 * rate) << shape.factorised << " parameter " << i;
      ++checked;
    }
    EXPECT_GT(checked, 1000);
    if (shape.factorised) {
      FloatNet fresh = st.net;
      refreshCombined(fresh);
      EXPECT_TRUE(fresh.combined == st.net.combined) << "combined rows renewed with their parameters";
    }
  }
}

// Weight decay takes rate * decay * weight off each weight in the step: the
// bucket blocks of a factorised net at their own rate, the shared block and
// the output weights at the general one, the biases not at all.
TEST(Training, EachBlockDecaysAtItsOwnRate) {
  KingBuckets four;
  ASSERT_TRUE(kingBucketLayout(4, four));
  const NetShape shape{32, 2, four, true};
  const std::vector<Record> records = synthetic(200, 23);
  // Takes one step from the same state, net and batch on each call, so two results differ just by
  // the decay. The trainer is a temporary; the outcome stays in st.
  auto oneStep = [&](float decay, float bucketDecay) {
    TrainState st = makeTrainState(shape, 4, 400.0f);
    st.net = test::randomNet(shape, 6, 0.2f, 0.5f);
    TrainOptions o;
    o.threads = 2;
    o.batchSize = int(records.size());
    o.epochs = 1;
    o.weightDecay = decay;
    o.bucketDecay = bucketDecay;
    o.progressSeconds = 0;
    Trainer(st, o).trainEpoch(records, nullptr);
    return st.net.params;
  };
  const FloatVector before = test::randomNet(shape, 6, 0.2f, 0.5f).params;
  const FloatVector plain = oneStep(0.0f, 0.0f), decayed = oneStep(0.01f, 0.5f);
  TrainOptions rates;
  const double rate = learningRate(rates, 0, 0.0);
  // Parameter order: bucket rows, shared rows, feature biases, output weights, output biases. The
  // shared block therefore runs from here to featureBias().
  const size_t buckets = size_t(shape.inputs()) * 32, weights = shape.featureBias();
  for (size_t i = 0; i < before.size(); ++i) {
    const bool output = i >= shape.outputWeights() && i < shape.outputBias();
    // A bucket weight of 0.2 ends 0.1 * rate lower than in the plain run, a shared or output
    // weight of the same size 0.002 * rate lower; a bias ends where it did.
    const double decay = i < buckets ? 0.5 : i < weights || output ? 0.01 : 0.0;
    ASSERT_NEAR(decayed[i] - plain[i], -rate * decay * before[i], 1e-7) << "parameter " << i;
  }
}

TEST(Training, ReducesTheLossOnASmallSet) {
  Dataset data;
  data.train = synthetic(6000, 4);
  data.validation = synthetic(1000, 5);
  TrainState st = makeTrainState({32, 2}, 6, 400.0f);
  TrainOptions o;
  o.threads = 2;
  o.batchSize = 128;
  o.epochs = 4;
  o.learningRate = 0.01f;
  o.progressSeconds = 0;
  Trainer trainer(st, o);
  const double before = trainer.meanLoss(data.validation);
  std::ostringstream log;
  std::string error;
  ASSERT_TRUE(trainer.run(data, log, error)) << error;
  const double after = trainer.meanLoss(data.validation);
  EXPECT_LT(after, 0.5 * before) << log.str();
  EXPECT_NE(log.str().find("epoch 4/4: train loss"), std::string::npos) << log.str();
  EXPECT_NE(log.str().find("validation loss"), std::string::npos);
  EXPECT_EQ(st.epochsDone, 4u);
  // 6000 records in batches of 128 make 46 full steps and one of 112 records, so 47 per epoch and
  // 188 after four: the partial batch counts as a step.
  EXPECT_EQ(st.step, 4u * ((6000 + 127) / 128));
}

// Same seed, data and thread count: the same net, whether the run went
// straight through or was stopped and resumed from its checkpoint.
TEST(Training, RepeatableAndResumableBitForBit) {
  test::TempDir dir;
  Dataset data;
  data.train = synthetic(3000, 8);
  TrainOptions o;
  o.threads = 3;
  o.batchSize = 100;
  o.epochs = 2;
  o.learningRate = 0.005f;
  o.progressSeconds = 0;
  std::ostringstream log;
  std::string error;

  KingBuckets four;
  ASSERT_TRUE(kingBucketLayout(4, four));
  for (const NetShape& shape : {NetShape{32, 1}, NetShape{32, 1, four, true}}) {
    TrainState straight = makeTrainState(shape, 9, 350.0f);
    ASSERT_TRUE(Trainer(straight, o).run(data, log, error)) << error;

    TrainState again = makeTrainState(shape, 9, 350.0f);
    ASSERT_TRUE(Trainer(again, o).run(data, log, error)) << error;
    EXPECT_TRUE(again.net.params == straight.net.params);

    // Stopped after the first of two epochs.
    TrainState first = makeTrainState(shape, 9, 350.0f);
    // The options still plan two epochs although one is run, because the cosine rate depends on
    // the planned length; a one-epoch plan would already decay to its final rate here.
    Trainer(first, o).trainEpoch(data.train, nullptr);
    ASSERT_TRUE(saveCheckpoint(dir.file("c.ckpt"), first, error)) << error;
    TrainState resumed;
    ASSERT_TRUE(loadCheckpoint(dir.file("c.ckpt"), resumed, error)) << error;
    ASSERT_EQ(resumed.epochsDone, 1u);
    // Carries on from epochsDone, so it adds just the second epoch: 30 steps of 100 records on top
    // of 30, the same 60 as the straight run.
    ASSERT_TRUE(Trainer(resumed, o).run(data, log, error)) << error;
    EXPECT_TRUE(resumed.net.params == straight.net.params) << shape.kings.count;
    EXPECT_TRUE(resumed.firstMoment == straight.firstMoment);
    EXPECT_EQ(resumed.step, straight.step);
  }
}

TEST(ScaleFit, FindsTheScaleTheResultsWereDrawnWith) {
  for (double k : {250.0, 600.0}) {
    const ScaleFit fit = fitScale(synthetic(40000, 10, k));
    // The accepted ranges, 225 to 275 and 540 to 660, do not overlap, so a fit that returned one
    // constant would fail.
    EXPECT_NEAR(fit.k, k, 0.1 * k);
    EXPECT_GT(fit.mse, 0.0);
  }
}

TEST(Schedule, CosineAndStepRates) {
  TrainOptions o;
  o.learningRate = 0.001f;
  o.epochs = 10;
  o.finalRate = 0.1f;
  EXPECT_FLOAT_EQ(learningRate(o, 0, 0.0), 0.001f);
  // finalRate is a fraction of the starting rate, so the curve runs from 0.001 down to 0.0001.
  // Epoch 5 of 10 is halfway, where the cosine is zero and the rate is the mean of both ends.
  EXPECT_FLOAT_EQ(learningRate(o, 5, 0.0), 0.00055f);
  EXPECT_FLOAT_EQ(learningRate(o, 9, 1.0), 0.0001f);
  EXPECT_GT(learningRate(o, 2, 0.5), learningRate(o, 3, 0.0));
  o.schedule = Schedule::Step;
  o.stepEpochs = 3;
  o.stepGamma = 0.5f;
  // Halved after every three epochs, so epoch 6 has two halvings behind it. The fraction 0.7
  // passed below has no effect: this schedule holds its rate through an epoch.
  const float expected[] = {0.001f, 0.001f, 0.001f, 0.0005f, 0.0005f, 0.0005f, 0.00025f};
  for (uint32_t e = 0; e < 7; ++e) EXPECT_FLOAT_EQ(learningRate(o, e, 0.7), expected[e]) << "epoch " << e;
}

TEST(Checkpoint, KingBucketsAndTheSharedBlockSurvive) {
  test::TempDir dir;
  KingBuckets sixteen;
  ASSERT_TRUE(kingBucketLayout(16, sixteen));
  for (bool factorised : {false, true}) {
    const TrainState st = makeTrainState({32, 2, sixteen, factorised}, 3, 300.0f);
    std::string error;
    ASSERT_TRUE(saveCheckpoint(dir.file("k.ckpt"), st, error)) << error;
    TrainState back;
    ASSERT_TRUE(loadCheckpoint(dir.file("k.ckpt"), back, error)) << error;
    EXPECT_EQ(back.net.shape, st.net.shape) << factorised;
    EXPECT_TRUE(back.net.params == st.net.params) << factorised;
  }
}

TEST(Checkpoint, RoundTripAndDamage) {
  test::TempDir dir;
  TrainState st = makeTrainState({64, 2}, 12, 377.5f);
  st.epochsDone = 3;
  st.step = 12345;
  for (size_t i = 0; i < st.firstMoment.size(); ++i) st.firstMoment[i] = float(i) * 1e-6f;
  st.secondMoment[7] = 0.25f;
  std::string error;
  ASSERT_TRUE(saveCheckpoint(dir.file("s.ckpt"), st, error)) << error;
  EXPECT_TRUE(isCheckpointFile(dir.file("s.ckpt")));

  TrainState back;
  ASSERT_TRUE(loadCheckpoint(dir.file("s.ckpt"), back, error)) << error;
  EXPECT_EQ(back.net.shape, st.net.shape);
  EXPECT_TRUE(back.net.params == st.net.params);
  EXPECT_TRUE(back.firstMoment == st.firstMoment);
  EXPECT_TRUE(back.secondMoment == st.secondMoment);
  EXPECT_EQ(back.epochsDone, 3u);
  EXPECT_EQ(back.step, 12345u);
  EXPECT_EQ(back.seed, 12u);
  EXPECT_EQ(back.k, 377.5f);

  std::vector<uint8_t> good;
  ASSERT_TRUE(readWholeFile(dir.file("s.ckpt"), good, error));
  // Each parameter takes 12 bytes, three 4-byte floats for the value and its two moments; the
  // other 56 bytes do not depend on the net's size.
  ASSERT_EQ(good.size(), 48 + 12 * st.net.shape.size() + 8);
  // Each damage is done to a fresh copy of the good bytes, so they do not add up. The flipped bit
  // leaves the length and the first 48 bytes intact, so it takes a check of the content to notice
  // it.
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> damaged = {
      {"truncated", std::vector<uint8_t>(good.begin(), good.end() - 4)},
      {"value flipped", [&] { auto b = good; b[5000] ^= 4; return b; }()},
      {"net file magic", [&] { auto b = good; std::memcpy(b.data(), "TQNN", 4); return b; }()},
  };
  for (const auto& [label, bytes] : damaged) {
    ASSERT_TRUE(writeFileAtomically(dir.file("bad.ckpt"), bytes, error));
    EXPECT_FALSE(loadCheckpoint(dir.file("bad.ckpt"), back, error)) << label;
    EXPECT_NE(error.find("bad.ckpt"), std::string::npos) << label << ": " << error;
  }
}

}  // namespace
}  // namespace tarq::train
