// The network's output for the current position.
#include "nnue/evaluate.h"

#include <algorithm>

#include "board/bitboard.h"

namespace tarq {

int outputBucket(const Network& net, Bitboard occupied) {
  return std::min(net.buckets - 1, (popcount(occupied) - 2) * net.buckets / 32);
}

Value networkOutputValue(int32_t sum, int32_t outputBias) {
  // 64 bits: a file may hold any 32-bit bias.
  const int64_t v = (int64_t(sum / NET_QA) + outputBias) * NET_SCALE / (NET_QA * NET_QB);
  return Value(std::clamp<int64_t>(v, -(VALUE_MATE_IN_MAX_PLY - 1), VALUE_MATE_IN_MAX_PLY - 1));
}

Value evaluateNetwork(Board& b, const Network& net, const NetKernels& k) {
  AccumulatorScratch scratch;  // only written when the board keeps no accumulator for this record
  const int16_t* acc = currentAccumulator(b, net, k, scratch);
  const int h = net.hidden;
  const int us = b.sideToMove;
  const int bucket = outputBucket(net, b.occupied());
  const int32_t sum = k.output(acc + us * h, acc + (us ^ 1) * h, net.outputWeights + size_t(bucket) * 2 * h, h);
  return networkOutputValue(sum, net.outputBias[bucket]);
}

}  // namespace tarq
