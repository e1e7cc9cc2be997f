#include "network.h"

#include <cmath>

#include "rng.h"

namespace tarq::train {

FloatNet makeNetwork(NetShape shape, uint64_t seed) {
  FloatNet net;
  net.shape = shape;
  net.params.assign(shape.size(), 0.0f);
  Rng rng(seed);
  // About 30 rows add up in an accumulator: this spread gives it a standard
  // deviation near 0.5 around a bias of 0.5.
  const float featureRange = 0.16f;
  // The shared block of a factorised net starts at zero.
  const size_t random = size_t(shape.inputs()) * size_t(shape.hidden);
  for (size_t i = 0; i < random; ++i) net.params[i] = featureRange * (2.0f * rng.uniform() - 1.0f);
  for (int j = 0; j < shape.hidden; ++j) net.featureBias()[j] = 0.5f;
  const float outputRange = 1.0f / std::sqrt(float(2 * shape.hidden));
  for (size_t i = shape.outputWeights(); i < shape.outputBias(); ++i)
    net.params[i] = outputRange * (2.0f * rng.uniform() - 1.0f);
  refreshCombined(net);
  return net;
}

void refreshCombined(FloatNet& net) {
  if (!net.shape.factorised) {
    net.combined.clear();
    return;
  }
  const size_t block = size_t(FEATURES) * size_t(net.shape.hidden);
  const size_t n = size_t(net.shape.inputs()) * size_t(net.shape.hidden);
  net.combined.resize(n);
  const float* w = net.featureWeights();
  const float* shared = w + n;
  for (size_t i = 0; i < n; ++i) net.combined[i] = w[i] + shared[i % block];
}

std::string growthProblem(const NetShape& from, const NetShape& to) {
  if (to.buckets != from.buckets) return "the output buckets cannot change";
  if (to.hidden < from.hidden) return "the hidden layer cannot shrink";
  if (from.kings.count != 0 && to.kings != from.kings) return "king buckets can only be added to a plain net";
  if (from.factorised && !to.factorised) return "a factorised net stays factorised";
  return "";
}

FloatNet growNetwork(const FloatNet& from, const NetShape& to, uint64_t seed) {
  FloatNet net = makeNetwork(to, seed);
  const size_t oldH = size_t(from.shape.hidden), newH = size_t(to.hidden);
  const size_t bucketRows = size_t(to.inputs());
  const bool addKings = from.shape.kings.count == 0 && to.kings.count != 0;
  // The source row of each row: a plain net's rows go into the shared block,
  // or into every bucket; otherwise rows stay where they are, and a shared
  // block only the new net has starts at zero.
  for (size_t r = 0; r < size_t(to.rows()); ++r) {
    float* row = net.featureWeights() + r * newH;
    const bool shared = r >= bucketRows;
    long source = -1;
    if (addKings) source = to.factorised ? (shared ? long(r - bucketRows) : -1) : long(r % FEATURES);
    else if (!shared) source = long(r);
    else if (from.shape.factorised) source = long(size_t(from.shape.inputs()) + (r - bucketRows));
    for (size_t j = 0; j < oldH; ++j) row[j] = source < 0 ? 0.0f : from.featureWeights()[size_t(source) * oldH + j];
  }
  for (size_t j = 0; j < oldH; ++j) net.featureBias()[j] = from.featureBias()[j];
  for (int b = 0; b < to.buckets; ++b) {
    float* out = net.outputWeights() + size_t(b) * 2 * newH;
    const float* in = from.outputWeights() + size_t(b) * 2 * oldH;
    for (size_t j = 0; j < newH; ++j) {
      out[j] = j < oldH ? in[j] : 0.0f;
      out[newH + j] = j < oldH ? in[oldH + j] : 0.0f;
    }
    net.outputBias()[b] = from.outputBias()[b];
  }
  refreshCombined(net);
  return net;
}

float evaluateFloat(const FloatNet& net, const Record& r) {
  Sample s;
  decodeFor(net.shape, r, s);
  FloatVector acc(2 * size_t(net.shape.hidden));
  return forward(net, s, acc.data(), acc.data() + net.shape.hidden);
}

}  // namespace tarq::train
