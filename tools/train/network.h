// The float network the trainer optimises, and its forward pass.
//
//   768 inputs per perspective (or K king-bucket blocks of them) -> H (shared weights) -> SCReLU, clamp(x,0,1)^2
//   [side to move's H | other side's H] -> one of B outputs, picked by the
//   number of pieces on the board; the output is in engine Value units.
//
// With king buckets (record.h) the inputs are K blocks of 768, one per
// bucket, and each perspective reads the block of its own king's bucket.
// A factorised net also has a shared block of 768 rows whose row f is added
// to row f of every bucket: what the buckets have in common is learnt from
// all positions, not once per bucket from a K-th of them. The net file
// holds the sums (quantise folds the shared block in), and so does the
// float net's `combined` copy that the forward pass reads, so that a
// factorised net costs no more rows per position than another.
//
// All parameters live in one array, so the optimiser, the gradient buffers
// and the checkpoint treat them alike:
//   featureWeights [K*768][H] input-major, a row per feature (K = 1 plain)
//   sharedWeights  [768][H]  factorised nets only
//   featureBias    [H]
//   outputWeights  [B][2H]   per bucket: H for the side to move, then H
//   outputBias     [B]
// H is a multiple of 32, so every block starts on a 128-byte boundary.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "record.h"

namespace tarq::train {

// Quantisation of the net file: feature weights in 1/QA, output weights in
// 1/QB, and the scale from the output's raw units to Value units.
constexpr int QA = 255;
constexpr int QB = 64;
constexpr int OUTPUT_SCALE = 400;
// Weights stay inside these, so the engine's integer sums cannot overflow:
// feature weights and biases round to at most 505 (33 of them fit int16),
// output weights to at most 126 (times a clamped activation of 255 fits
// int16). 1.98 * 64 would round to 127, hence the lower output limit.
constexpr float FEATURE_WEIGHT_LIMIT = 1.98f;
constexpr float OUTPUT_WEIGHT_LIMIT = 126.0f / QB;

template <class T>
struct AlignedAllocator {
  using value_type = T;
  static constexpr std::align_val_t ALIGN{64};
  AlignedAllocator() = default;
  template <class U>
  AlignedAllocator(const AlignedAllocator<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), ALIGN)); }
  void deallocate(T* p, size_t) { ::operator delete(p, ALIGN); }
  bool operator==(const AlignedAllocator&) const { return true; }
};
using FloatVector = std::vector<float, AlignedAllocator<float>>;

struct NetShape {
  int hidden = 256;
  int buckets = 1;
  KingBuckets kings;        // none: the plain 768 inputs
  bool factorised = false;  // with king buckets only: the shared block

  NetShape() = default;
  NetShape(int hiddenSize, int bucketCount, const KingBuckets& kingBuckets = {}, bool shared = false)
      : hidden(hiddenSize), buckets(bucketCount), kings(kingBuckets), factorised(shared) {}
  // Rows of the net file's feature weights.
  int inputs() const { return inputCount(kings); }
  // Rows of parameters: those plus the shared block.
  int rows() const { return inputs() + (factorised ? FEATURES : 0); }
  size_t featureBias() const { return size_t(rows()) * size_t(hidden); }
  size_t outputWeights() const { return featureBias() + size_t(hidden); }
  size_t outputBias() const { return outputWeights() + 2 * size_t(hidden) * size_t(buckets); }
  size_t size() const { return outputBias() + size_t(buckets); }
  bool operator==(const NetShape&) const = default;
};

struct FloatNet {
  NetShape shape;
  FloatVector params;
  // Factorised nets: featureWeights with the shared block added, [K*768][H];
  // refreshCombined renews it after the parameters change.
  FloatVector combined;

  // The feature rows the forward pass reads.
  const float* inputRows() const { return shape.factorised ? combined.data() : params.data(); }

  float* featureWeights() { return params.data(); }
  float* featureBias() { return params.data() + shape.featureBias(); }
  float* outputWeights() { return params.data() + shape.outputWeights(); }
  float* outputBias() { return params.data() + shape.outputBias(); }
  const float* featureWeights() const { return params.data(); }
  const float* featureBias() const { return params.data() + shape.featureBias(); }
  const float* outputWeights() const { return params.data() + shape.outputWeights(); }
  const float* outputBias() const { return params.data() + shape.outputBias(); }
};

// Random start: feature weights small enough that most accumulators begin
// inside the SCReLU's slope, output weights near zero.
FloatNet makeNetwork(NetShape shape, uint64_t seed);

// Recomputes combined from the parameters (nothing for other nets).
void refreshCombined(FloatNet& net);

// A bigger net that starts out computing what a trained one does, so that
// what it adds is learnt as differences rather than from scratch: king
// buckets over a plain net (a factorised net takes the plain weights as its
// shared block and its buckets start at zero; otherwise every bucket starts
// as a copy), and more hidden neurons (random input weights as
// makeNetwork's, zero output weights). Each perspective whose king stands on
// files e-h reads the board mirrored, so the grown net equals the plain one
// exactly where both kings stand on files a-d, and elsewhere as far as the
// plain net is left-right symmetric (--mirror training brings it close).
// Empty when `to` can grow from `from` (or is its shape), else why not.
std::string growthProblem(const NetShape& from, const NetShape& to);
// Requires growthProblem(from.shape, to) to be empty; the seed draws the new
// neurons' weights.
FloatNet growNetwork(const FloatNet& from, const NetShape& to, uint64_t seed);

// The row loops below keep 32 sums in registers across all rows, so each
// weight is loaded once and each sum stored once. They use the compiler's
// vector types (split into narrower registers where the target has none this
// wide) because left to itself the compiler vectorises across rows with
// gathers instead. H is a multiple of 32 and rows are 128-byte aligned.
typedef float Float8 __attribute__((vector_size(32)));
constexpr int BLOCK = 32;

inline Float8 load8(const float* p) { return *reinterpret_cast<const Float8*>(p); }
inline void store8(float* p, Float8 v) { *reinterpret_cast<Float8*>(p) = v; }

// acc = featureBias + the rows of the given features.
inline void accumulate(const FloatNet& net, const uint16_t* features, int count, float* acc) {
  const int h = net.shape.hidden;
  const float* bias = net.featureBias();
  const float* weights = net.inputRows();
  for (int j = 0; j < h; j += BLOCK) {
    Float8 a0 = load8(bias + j), a1 = load8(bias + j + 8), a2 = load8(bias + j + 16), a3 = load8(bias + j + 24);
    for (int k = 0; k < count; ++k) {
      const float* row = weights + size_t(features[k]) * size_t(h) + size_t(j);
      a0 += load8(row);
      a1 += load8(row + 8);
      a2 += load8(row + 16);
      a3 += load8(row + 24);
    }
    store8(acc + j, a0);
    store8(acc + j + 8, a1);
    store8(acc + j + 16, a2);
    store8(acc + j + 24, a3);
  }
}

// rows[features[k]] += delta for every k (the sparse half of the backward
// pass).
inline void scatterAdd(float* rows, const uint16_t* features, int count, const float* delta, int h) {
  for (int j = 0; j < h; j += BLOCK) {
    const Float8 d0 = load8(delta + j), d1 = load8(delta + j + 8), d2 = load8(delta + j + 16),
                 d3 = load8(delta + j + 24);
    for (int k = 0; k < count; ++k) {
      float* row = rows + size_t(features[k]) * size_t(h) + size_t(j);
      store8(row, load8(row) + d0);
      store8(row + 8, load8(row + 8) + d1);
      store8(row + 16, load8(row + 16) + d2);
      store8(row + 24, load8(row + 24) + d3);
    }
  }
}

// Written with min/max so that the loops around it vectorise.
inline float clamp01(float x) { return std::min(std::max(x, 0.0f), 1.0f); }

inline float screluDot(const float* acc, const float* weights, int h) {
  float sum = 0.0f;
#pragma omp simd reduction(+ : sum)
  for (int j = 0; j < h; ++j) {
    const float x = clamp01(acc[j]);
    sum += x * x * weights[j];
  }
  return sum;
}

// Output before the scale to Value units, given both accumulators.
inline float rawOutput(const FloatNet& net, const float* accUs, const float* accThem, int bucket) {
  const int h = net.shape.hidden;
  const float* w = net.outputWeights() + size_t(bucket) * 2 * size_t(h);
  return screluDot(accUs, w, h) + screluDot(accThem, w + h, h) + net.outputBias()[bucket];
}

inline void decodeFor(const NetShape& shape, const Record& r, Sample& out) {
  decodeRecord(r, shape.buckets, shape.kings, out);
}

// The parameter rows one perspective's features depend on: the features,
// and for a factorised net their shared rows after them. Returns the count.
inline int activeRows(const NetShape& shape, const uint16_t* features, int count, uint16_t* rows) {
  for (int k = 0; k < count; ++k) rows[k] = features[k];
  if (!shape.factorised) return count;
  const int shared = shape.inputs();
  for (int k = 0; k < count; ++k) rows[count + k] = uint16_t(shared + features[k] % FEATURES);
  return 2 * count;
}
constexpr int MAX_ACTIVE_ROWS = 2 * MAX_PIECES;

// Value units, side to move's view. Scratch: two arrays of H floats.
inline float forward(const FloatNet& net, const Sample& s, float* accUs, float* accThem) {
  accumulate(net, s.us, s.count, accUs);
  accumulate(net, s.them, s.count, accThem);
  return rawOutput(net, accUs, accThem, s.bucket) * float(OUTPUT_SCALE);
}

float evaluateFloat(const FloatNet& net, const Record& r);

}  // namespace tarq::train
