/*
 * Fits the network with mini-batch AdamW to the squared error between a sigmoid of its output and
 * a blend of score and game result. In each batch every thread first turns its slice of positions
 * into gradients in its own Worker, then sums and updates its own range of parameters over all
 * workers. A barrier after each half lets the threads share the net without locks, as parameters
 * are read in one half and written in the other. Seed, step and epoch counts come from the state,
 * so a resumed run carries on the same sequence.
 */
#include "trainer.h"

#include <algorithm>
#include <barrier>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <thread>

#include "losslog.h"
#include "quantised.h"
#include "rng.h"
#include "shuffle.h"

namespace tarq::train {

namespace {

constexpr float BETA1 = 0.9f;
constexpr float BETA2 = 0.999f;
// Keeps the division finite for a weight that has never had a gradient: its update is 0 / (0 +
// EPSILON) = 0.
constexpr float EPSILON = 1e-8f;

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

inline float sigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }

// lambda 1 trains on the score alone, 0 on the game result alone. With lambda 0.75, score 0 and a
// win the target is 0.75 * 0.5 + 0.25 * 1 = 0.625.
inline float targetOf(const Sample& s, float invK, float lambda) {
  return lambda * sigmoid(s.score * invK) + (1.0f - lambda) * s.result;
}

// One thread's working memory.
struct Worker {
  // Must be all zero when a batch starts, since samples only add to it; reduceAndUpdate clears
  // what it has summed.
  FloatVector gradient;          // same layout as the parameters
  std::vector<uint8_t> touched;  // feature rows with a non-zero gradient
  FloatVector scratch;           // accUs, accThem, dUs, dThem: H each
  double lossSum = 0;

  explicit Worker(const NetShape& shape)
      : gradient(shape.size(), 0.0f), touched(size_t(shape.rows()), 0), scratch(4 * size_t(shape.hidden), 0.0f) {}
};

// Loss of one sample; adds its gradient times `weight` into the worker.
float accumulateGradient(const FloatNet& net, const Sample& s, float invK, float lambda, float weight, Worker& w) {
  const int h = net.shape.hidden;
  float* accUs = w.scratch.data();
  float* accThem = accUs + h;
  float* dUs = accThem + h;
  float* dThem = dUs + h;

  // The hidden sums stay in accUs and accThem, because the backward pass below needs them before
  // clamping.
  const float out = forward(net, s, accUs, accThem);
  const float p = sigmoid(out * invK);
  // The target does not depend on the net, so the derivative of diff * diff by out is 2 * diff * p
  // * (1 - p) * invK.
  const float diff = p - targetOf(s, invK, lambda);
  // d loss / d raw output: out = OUTPUT_SCALE * raw.
  const float gRaw = weight * 2.0f * diff * p * (1.0f - p) * invK * float(OUTPUT_SCALE);

  // Each output bucket holds 2H weights, the first H for the side to move and the next H for the
  // other side. Only the sample's own bucket gets a gradient.
  const float* wOut = net.outputWeights() + size_t(s.bucket) * 2 * size_t(h);
  float* gOut = w.gradient.data() + net.shape.outputWeights() + size_t(s.bucket) * 2 * size_t(h);
  float* gFeatureBias = w.gradient.data() + net.shape.featureBias();
#pragma omp simd
  for (int j = 0; j < h; ++j) {
    const float xu = clamp01(accUs[j]);
    const float xt = clamp01(accThem[j]);
    gOut[j] += gRaw * xu * xu;
    gOut[h + j] += gRaw * xt * xt;
    // d clamp(x)^2 / dx = 2x inside (0, 1), else 0; 2 * xu is that.
    dUs[j] = gRaw * wOut[j] * 2.0f * (accUs[j] < 1.0f ? xu : 0.0f);
    dThem[j] = gRaw * wOut[h + j] * 2.0f * (accThem[j] < 1.0f ? xt : 0.0f);
    // Both perspectives add the same feature bias, so it collects the gradient of both.
    gFeatureBias[j] += dUs[j] + dThem[j];
  }
  w.gradient[net.shape.outputBias() + size_t(s.bucket)] += gRaw;

  // A factorised net's shared rows get the sum of these when reduced.
  scatterAdd(w.gradient.data(), s.us, s.count, dUs, h);
  scatterAdd(w.gradient.data(), s.them, s.count, dThem, h);
  // Every row written by the two scatterAdd calls must be marked. The reduction skips unmarked
  // rows, so a missed one would keep its gradient and add it to some later batch.
  for (int k = 0; k < s.count; ++k) {
    w.touched[s.us[k]] = 1;
    w.touched[s.them[k]] = 1;
  }
  // Returned without the weight, so that callers can add up losses over batches of different sizes
  // and divide by the number of positions once.
  return diff * diff;
}

// The parameter array in blocks of H values: the feature rows, the feature
// bias, 2B output halves, then the B output biases as one short block. Each
// thread owns a contiguous run of units of work when summing and updating:
// a unit is a block, except that for a factorised net the first 768 units
// are groups, feature f's row in every bucket and its shared row, so that
// one thread sums the buckets' gradients into the shared row's and renews
// the combined rows.
struct Blocks {
  NetShape shape;
  size_t groups() const { return shape.factorised ? size_t(FEATURES) : 0; }
  // With 768 rows, H 256 and 8 output buckets this is 768 + 1 + 16 + 1 = 786 units.
  size_t count() const {
    return (shape.factorised ? size_t(FEATURES) : size_t(shape.rows())) + 1 + 2 * size_t(shape.buckets) + 1;
  }
  // The block of a unit past the groups.
  size_t block(size_t unit) const { return shape.factorised ? unit - FEATURES + size_t(shape.rows()) : unit; }
  // The limit matters for the output biases, whose block is shorter than H. In the example of 786
  // units the last block runs from 785 * 256 = 200960 to 200968, not to 201216.
  size_t begin(size_t block) const { return std::min(block * size_t(shape.hidden), shape.size()); }
  size_t end(size_t block) const { return std::min((block + 1) * size_t(shape.hidden), shape.size()); }
};

struct StepRates {
  float rate;        // includes Adam's bias corrections
  float decay;       // learning rate * weight decay
  float bucketDecay;  // the same for the bucket blocks of a factorised net
};

StepRates stepRates(const TrainOptions& o, uint64_t step, uint32_t epoch, double fraction) {
  const float lr = learningRate(o, epoch, fraction);
  // step counts from 1; at 0 both corrections would be zero and the rate undefined. At step 1, c1
  // is 0.1 and c2 is 0.001, giving a rate of about 0.316 lr. The moments are then 0.1 g and 0.001
  // g * g, so the first move is about lr whatever the size of g.
  const double c1 = 1.0 - std::pow(double(BETA1), double(step));
  const double c2 = 1.0 - std::pow(double(BETA2), double(step));
  return {float(lr * std::sqrt(c2) / c1), lr * o.weightDecay, lr * (o.bucketDecay < 0 ? o.weightDecay : o.bucketDecay)};
}

// Sums the units [first, last) over all workers (clearing their buffers)
// and applies one AdamW step to them. `scratch` holds 2 H floats.
void reduceAndUpdate(TrainState& st, std::vector<Worker>& workers, size_t first, size_t last, StepRates r,
                     float* scratch) {
  const NetShape& shape = st.net.shape;
  const Blocks blocks{shape};
  const size_t h = size_t(shape.hidden);
  float* params = st.net.params.data();
  float* m = st.firstMoment.data();
  float* v = st.secondMoment.data();
  const size_t weightsEnd = shape.featureBias();
  const size_t rows = size_t(shape.rows());
  const size_t outWeightsBegin = shape.outputWeights(), outWeightsEnd = shape.outputBias();
  float* sum = scratch;
  float* shared = scratch + h;

  // sum = block b's gradient over the workers.
  auto gather = [&](size_t b, size_t lo, size_t n) {
    std::fill(sum, sum + n, 0.0f);
    for (Worker& w : workers) {
      if (b < rows) {
        // An unmarked row is still all zeros in this worker, so leaving it out changes nothing and
        // saves reading H floats.
        if (!w.touched[b]) continue;
        // Threads clear flags of neighbouring rows at the same time. This relies on one byte per
        // flag; packed bits would make them write to the same memory.
        w.touched[b] = 0;
      }
      float* g = w.gradient.data() + lo;
#pragma omp simd
      for (size_t i = 0; i < n; ++i) {
        sum[i] += g[i];
        // Leaves the buffer ready for the next batch without a separate pass over all parameters.
        g[i] = 0.0f;
      }
    }
  };
  auto adam = [&](size_t lo, size_t n, const float* grad, float decay, float limit) {
    float* p = params + lo;
    float* mm = m + lo;
    float* vv = v + lo;
#pragma omp simd
    for (size_t i = 0; i < n; ++i) {
      const float g = grad[i];
      // Runs for zero gradients too, so a row no position used in this batch still moves by its
      // momentum and decays.
      mm[i] = BETA1 * mm[i] + (1.0f - BETA1) * g;
      vv[i] = BETA2 * vv[i] + (1.0f - BETA2) * g * g;
      // The decay acts on the weight itself, outside the ratio of moments, so it is not scaled by
      // the gradient history.
      const float x = p[i] - r.rate * mm[i] / (std::sqrt(vv[i]) + EPSILON) - decay * p[i];
      p[i] = x < -limit ? -limit : x > limit ? limit : x;
    }
  };

  for (size_t unit = first; unit < last; ++unit) {
    if (unit < blocks.groups()) {
      // The buckets' rows of feature `unit`, then its shared row, whose
      // gradient is the sum of theirs, then their combined rows.
      const size_t kings = size_t(shape.kings.count), sharedRow = kings * FEATURES + unit;
      std::fill(shared, shared + h, 0.0f);
      for (size_t k = 0; k < kings; ++k) {
        const size_t b = k * FEATURES + unit;
        gather(b, b * h, h);
#pragma omp simd
        for (size_t i = 0; i < h; ++i) shared[i] += sum[i];
        adam(b * h, h, sum, r.bucketDecay, FEATURE_WEIGHT_LIMIT);
      }
      // The shared row is stepped once, after all buckets have added to its gradient. Stepping it
      // inside the loop would use partial sums and age its moments several times per batch.
      adam(sharedRow * h, h, shared, r.decay, FEATURE_WEIGHT_LIMIT);
      const float* s = params + sharedRow * h;
      // Has to follow both updates, or the combined rows would lag behind the parameters. Bucket
      // row and shared row are limited separately, so a combined weight can reach twice
      // FEATURE_WEIGHT_LIMIT.
      for (size_t k = 0; k < kings; ++k) {
        const size_t lo = (k * FEATURES + unit) * h;
        float* c = st.net.combined.data() + lo;
        const float* p = params + lo;
#pragma omp simd
        for (size_t i = 0; i < h; ++i) c[i] = p[i] + s[i];
      }
      continue;
    }
    const size_t b = blocks.block(unit);
    const size_t lo = blocks.begin(b), hi = blocks.end(b), n = hi - lo;
    gather(b, lo, n);
    // Only feature rows and output weights decay; the feature bias lies between the two ranges and
    // the output biases after them.
    const bool decays = hi <= weightsEnd || (lo >= outWeightsBegin && hi <= outWeightsEnd);
    // The feature bias shares the limit of the feature weights, while 1e30 leaves the output
    // biases practically unbounded.
    const float limit = lo >= outWeightsEnd     ? 1e30f
                        : lo >= outWeightsBegin ? OUTPUT_WEIGHT_LIMIT
                                                : FEATURE_WEIGHT_LIMIT;
    adam(lo, n, sum, decays ? r.decay : 0.0f, limit);
  }
}

// Depends on nothing but the run's seed and the epoch number, so a resumed run visits an epoch's
// records in the order an unbroken run would.
uint64_t epochSeed(uint64_t seed, uint32_t epoch) {
  Rng r(seed ^ (0xD1B54A32D192ED03ull * (uint64_t(epoch) + 1)));
  return r.next();
}

std::string withCommas(uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string s;
  // A comma goes where the digits left are a multiple of three: 1234567 has 6 left at i = 1 and 3
  // left at i = 4, giving 1,234,567.
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) s += ',';
    s += digits[i];
  }
  return s;
}

// "45s", "12m05s", "3h20m": the time left in an epoch, read at a glance.
std::string durationText(double s) {
  // Rounding to whole seconds comes before the choice of format, so 59.6 prints as 1m00s and not
  // as 60s.
  const uint64_t t = uint64_t(std::max(0.0, s) + 0.5);
  char buf[32];
  if (t < 60) std::snprintf(buf, sizeof buf, "%llus", (unsigned long long)t);
  else if (t < 3600) std::snprintf(buf, sizeof buf, "%llum%02llus", (unsigned long long)(t / 60), (unsigned long long)(t % 60));
  else std::snprintf(buf, sizeof buf, "%lluh%02llum", (unsigned long long)(t / 3600), (unsigned long long)(t / 60 % 60));
  return buf;
}

}  // namespace

float learningRate(const TrainOptions& o, uint32_t epoch, double fraction) {
  // The integer division makes the steps: with stepEpochs 10 and stepGamma 0.5, epoch 25 has 2
  // whole steps behind it and runs at a quarter of the rate. The fraction within the epoch plays
  // no part here.
  if (o.schedule == Schedule::Step)
    return o.learningRate * std::pow(o.stepGamma, float(epoch / uint32_t(std::max(1, o.stepEpochs))));
  // Half a cosine wave from the full rate down to low, moving with every batch. With rate 0.001
  // and finalRate 0.1 the midpoint is 0.0001 + 0.0009 * 0.5 = 0.00055. The cap at 1 stops the
  // curve from rising again past the last epoch.
  const double progress = std::min(1.0, (double(epoch) + fraction) / double(std::max(1, o.epochs)));
  const double low = double(o.learningRate) * double(o.finalRate);
  return float(low + (double(o.learningRate) - low) * 0.5 * (1.0 + std::cos(3.14159265358979323846 * progress)));
}

// Finds the K for which sigmoid(score / K) predicts the game results with the least squared error.
// Score and result are both White's view here, so they need no turning. Empty input returns the
// default fit; maxSamples is a divisor and must not be 0.
ScaleFit fitScale(const std::vector<Record>& records, size_t maxSamples) {
  ScaleFit fit;
  if (records.empty()) return fit;
  const size_t stride = std::max<size_t>(1, records.size() / maxSamples);
  std::vector<float> score, result;
  for (size_t i = 0; i < records.size(); i += stride) {
    score.push_back(float(records[i].score));
    result.push_back(float(records[i].result) * 0.5f);
  }
  auto mse = [&](double k) {
    double sum = 0;
    for (size_t i = 0; i < score.size(); ++i) {
      const double d = 1.0 / (1.0 + std::exp(-double(score[i]) / k)) - double(result[i]);
      sum += d * d;
    }
    return sum / double(score.size());
  };
  // Golden-section search on log K: the error is smooth and has one
  // minimum in practice.
  const double phi = (std::sqrt(5.0) - 1.0) / 2.0;
  // The search covers K from 20 to 20000. Each of the 60 rounds keeps about 0.618 of the interval,
  // which leaves it around 2e-12 wide in log K.
  double a = std::log(20.0), b = std::log(20000.0);
  double c = b - phi * (b - a), d = a + phi * (b - a);
  double fc = mse(std::exp(c)), fd = mse(std::exp(d));
  for (int it = 0; it < 60; ++it) {
    if (fc < fd) {
      // The golden ratio puts the old c exactly where the new d belongs, so its error is reused
      // and each round computes just one new one. The assignments must run in this order, as each
      // reads a value that the next overwrites.
      b = d, d = c, fd = fc;
      c = b - phi * (b - a);
      fc = mse(std::exp(c));
    } else {
      a = c, c = d, fc = fd;
      d = a + phi * (b - a);
      fd = mse(std::exp(d));
    }
  }
  fit.k = std::exp((a + b) / 2);
  fit.mse = mse(fit.k);
  fit.samples = score.size();
  return fit;
}

Trainer::Trainer(TrainState& state, const TrainOptions& options) : state_(state), options_(options) {
  // Both values are divisors in the methods below, so they are raised to at least 1 here.
  options_.threads = std::max(1, options_.threads);
  options_.batchSize = std::max(1, options_.batchSize);
}

double Trainer::meanLoss(const std::vector<Record>& records) const {
  if (records.empty()) return 0.0;
  // Never more threads than records, so that no slice is empty.
  const int threads = int(std::min<size_t>(size_t(options_.threads), records.size()));
  std::vector<double> sums(size_t(threads), 0.0);
  const float invK = 1.0f / state_.k;
  auto work = [&](int t) {
    // Neighbouring slices share their bounds, so each record is counted once: 10 records on 4
    // threads split at 0, 2, 5, 7 and 10.
    const size_t lo = records.size() * size_t(t) / size_t(threads);
    const size_t hi = records.size() * size_t(t + 1) / size_t(threads);
    FloatVector acc(2 * size_t(state_.net.shape.hidden));
    Sample s;
    double sum = 0;
    for (size_t i = lo; i < hi; ++i) {
      decodeFor(state_.net.shape, records[i], s);
      const float p = sigmoid(forward(state_.net, s, acc.data(), acc.data() + state_.net.shape.hidden) * invK);
      const float d = p - targetOf(s, invK, options_.lambda);
      sum += double(d * d);
    }
    sums[size_t(t)] = sum;
  };
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) pool.emplace_back(work, t);
  work(0);
  for (std::thread& th : pool) th.join();
  return std::accumulate(sums.begin(), sums.end(), 0.0) / double(records.size());
}

// The gradient of the mean loss over n records on one thread, leaving the parameters as they are.
// n must be above 0, as both the weight and the result divide by it.
double Trainer::lossAndGradient(const Record* records, size_t n, FloatVector& gradient) const {
  Worker w(state_.net.shape);
  Sample s;
  double sum = 0;
  for (size_t i = 0; i < n; ++i) {
    decodeFor(state_.net.shape, records[i], s);
    sum += double(accumulateGradient(state_.net, s, 1.0f / state_.k, options_.lambda, 1.0f / float(n), w));
  }
  gradient = std::move(w.gradient);
  const NetShape& shape = state_.net.shape;
  if (shape.factorised) {
    // As reduceAndUpdate: a shared row's gradient is its buckets' sum.
    const size_t h = size_t(shape.hidden), block = size_t(FEATURES) * h;
    float* shared = gradient.data() + size_t(shape.inputs()) * h;
    for (int k = 0; k < shape.kings.count; ++k)
      for (size_t i = 0; i < block; ++i) shared[i] += gradient[size_t(k) * block + i];
  }
  return sum / double(n);
}

// Runs one pass over the records in a fresh order and advances the state by one epoch. The
// returned loss averages what each batch scored just before its own update, so it describes the
// net as it changed, unlike meanLoss, which measures fixed weights.
double Trainer::trainEpoch(const std::vector<Record>& records, std::ostream* log) {
  const size_t total = records.size();
  const uint32_t epoch = state_.epochsDone;
  std::vector<uint32_t> order;
  shuffledOrder(total, epochSeed(state_.seed, epoch), options_.threads, order);

  const int threads = options_.threads;
  const size_t batch = size_t(options_.batchSize);
  // Rounded up so that no record is dropped: 1000 records in batches of 300 make 4 batches, the
  // last with 100.
  const size_t batches = (total + batch - 1) / batch;
  const Blocks blocks{state_.net.shape};
  const float invK = 1.0f / state_.k;
  std::vector<Worker> workers;
  workers.reserve(size_t(threads));
  for (int t = 0; t < threads; ++t) workers.emplace_back(state_.net.shape);
  std::barrier sync(threads);
  // Read once, so that every thread works out the same step number on its own; the state's counter
  // is written only after the threads have joined.
  const uint64_t firstStep = state_.step;
  const auto start = Clock::now();
  auto lastReport = start;

  const bool bucketed = state_.net.shape.kings.count > 1;
  auto work = [&](int t) {
    Worker& w = workers[size_t(t)];
    Sample s;
    std::vector<Sample> samples;
    std::vector<uint64_t> sorted;
    // The unit ranges stay the same all epoch and do not overlap, so two threads never update the
    // same parameter.
    const size_t firstBlock = blocks.count() * size_t(t) / size_t(threads);
    const size_t lastBlock = blocks.count() * size_t(t + 1) / size_t(threads);
    for (size_t bi = 0; bi < batches; ++bi) {
      const size_t lo = bi * batch, n = std::min(batch, total - lo);
      const size_t from = lo + n * size_t(t) / size_t(threads), to = lo + n * size_t(t + 1) / size_t(threads);
      // Uses the real size of the batch, so a short last batch still yields a mean gradient.
      const float weight = 1.0f / float(n);
      if (!bucketed) {
        for (size_t i = from; i < to; ++i) {
          // The shuffled order jumps about in memory, so the record needed eight positions later
          // is fetched ahead.
          if (i + 8 < to) __builtin_prefetch(&records[order[i + 8]]);
          decodeFor(state_.net.shape, records[order[i]], s);
          w.lossSum += double(accumulateGradient(state_.net, s, invK, options_.lambda, weight, w));
        }
      } else {
        // Positions taken bucket pair by bucket pair, so that the rows they
        // read and write stay in cache; a fixed order, so still repeatable.
        samples.resize(to - from);
        sorted.resize(to - from);
        for (size_t i = from; i < to; ++i) {
          if (i + 8 < to) __builtin_prefetch(&records[order[i + 8]]);
          decodeFor(state_.net.shape, records[order[i]], samples[i - from]);
          const Sample& x = samples[i - from];
          // Any feature index divided by 768 gives its king bucket, so the first one will do. The
          // pair goes in the high half and the sample's place in the low half: buckets 3 and 5
          // give 3 * 32 + 5 = 101. Equal pairs then sort by place, and uint32_t(key) recovers it.
          sorted[i - from] = uint64_t(x.us[0] / FEATURES * MAX_KING_BUCKETS + x.them[0] / FEATURES) << 32 | (i - from);
        }
        std::sort(sorted.begin(), sorted.end());
        for (uint64_t key : sorted)
          w.lossSum += double(accumulateGradient(state_.net, samples[uint32_t(key)], invK, options_.lambda, weight, w));
      }
      // All gradients must be complete before any thread sums them, and no thread may still be
      // reading the net when its parameters start to change.
      sync.arrive_and_wait();
      // Each thread passes its own scratch, whose hidden sums are no longer needed once its
      // gradients are done.
      reduceAndUpdate(state_, workers, firstBlock, lastBlock,
                      stepRates(options_, firstStep + bi + 1, epoch, double(bi) / double(batches)), w.scratch.data());
      // The next batch must see every block updated, not a mix of old and new weights.
      sync.arrive_and_wait();
      if (t == 0 && log && options_.progressSeconds > 0 &&
          std::chrono::duration<double>(Clock::now() - lastReport).count() >= options_.progressSeconds) {
        lastReport = Clock::now();
        const size_t done = lo + n;
        double lossSum = 0;
        for (const Worker& x : workers) lossSum += x.lossSum;
        const double rate = double(done) / std::max(seconds(start), 1e-9);
        char line[200];
        std::snprintf(line, sizeof line, "  epoch %u: %5.1f%%, %s positions, loss %.6f, %s pos/s, %s left\n",
                      epoch + 1, 100.0 * double(done) / double(total), withCommas(done).c_str(),
                      lossSum / double(done), withCommas(uint64_t(rate)).c_str(),
                      durationText(double(total - done) / rate).c_str());
        *log << line << std::flush;
      }
    }
  };
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) pool.emplace_back(work, t);
  work(0);
  for (std::thread& th : pool) th.join();

  // Keeps counting across epochs, because Adam's bias correction depends on the total number of
  // updates.
  state_.step = firstStep + batches;
  state_.epochsDone = epoch + 1;
  double lossSum = 0;
  for (const Worker& x : workers) lossSum += x.lossSum;
  return total ? lossSum / double(total) : 0.0;
}

bool Trainer::run(const Dataset& data, std::ostream& log, std::string& error) {
  if (state_.epochsDone >= uint32_t(options_.epochs)) {
    log << "nothing to do: " << state_.epochsDone << " of " << options_.epochs << " epochs already done\n";
    return true;
  }
  // The history of the epochs the state holds: an earlier run's lines when
  // resuming, none for a fresh start.
  std::vector<EpochLoss> history;
  if (!options_.lossLogPath.empty() && state_.epochsDone > 0) {
    std::vector<uint8_t> bytes;
    // A log that cannot be read does not stop training; the history just starts empty.
    std::string unused;
    if (readWholeFile(options_.lossLogPath, bytes, unused, uint64_t(64) << 20))
      history = parseLossLog(std::string(bytes.begin(), bytes.end()));
    std::erase_if(history, [&](const EpochLoss& e) { return e.epoch > state_.epochsDone; });
  }
  char line[256];
  // The loss to beat: for a net refined from another (--init) the held-out
  // loss of the weights it starts from, measured on the same positions as
  // every epoch after it.
  if (state_.epochsDone == 0 && !data.validation.empty()) {
    std::snprintf(line, sizeof line, "before training: validation loss %s\n",
                  std::to_string(meanLoss(data.validation)).c_str());
    log << line << std::flush;
  }
  while (state_.epochsDone < uint32_t(options_.epochs)) {
    const auto start = Clock::now();
    const uint32_t epoch = state_.epochsDone;
    const double trainLoss = trainEpoch(data.train, &log);
    const double elapsed = seconds(start);
    // A mean of squares cannot be negative, so -1 is free to mean that there are no held-out
    // positions.
    const double validationLoss = data.validation.empty() ? -1.0 : meanLoss(data.validation);
    const std::string validation = validationLoss < 0 ? std::string("none") : std::to_string(validationLoss);
    const double rate = double(learningRate(options_, epoch, 0.0));
    std::snprintf(line, sizeof line,
                  "epoch %u/%d: train loss %.6f, validation loss %s, lr %.6f, %s pos/s, %.1f s\n", epoch + 1,
                  options_.epochs, trainLoss, validation.c_str(), rate,
                  withCommas(uint64_t(double(data.train.size()) / std::max(elapsed, 1e-9))).c_str(), elapsed);
    log << line << std::flush;
    // The checkpoint is written before the other files, so if one of those fails the epoch's
    // training is already stored.
    if (!options_.checkpointPath.empty() && !saveCheckpoint(options_.checkpointPath, state_, error)) return false;
    if (!options_.netPath.empty() && !writeNetFile(options_.netPath, quantise(state_.net), error)) return false;
    // The time is taken again here, so the history also counts validation and the writes above,
    // while the printed speed covers training alone.
    history.push_back({epoch + 1, trainLoss, validationLoss, rate, seconds(start)});
    if (!options_.lossLogPath.empty()) {
      // The whole history is written anew each epoch, which also removes the dropped lines from
      // the file.
      const std::string text = lossLogText(history);
      if (!writeFileAtomically(options_.lossLogPath, std::vector<uint8_t>(text.begin(), text.end()), error))
        return false;
    }
    if (!options_.lossCurvePath.empty()) {
      const std::string svg = lossCurveSvg(history);
      if (!writeFileAtomically(options_.lossCurvePath, std::vector<uint8_t>(svg.begin(), svg.end()), error))
        return false;
    }
  }
  return true;
}

}  // namespace tarq::train
