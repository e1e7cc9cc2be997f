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

float evaluateFloat(const FloatNet& net, const Record& r) {
  Sample s;
  decodeFor(net.shape, r, s);
  FloatVector acc(2 * size_t(net.shape.hidden));
  return forward(net, s, acc.data(), acc.data() + net.shape.hidden);
}

}  // namespace tarq::train
