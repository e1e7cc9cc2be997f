// The network's value of a position, and which network that is.
//
// Value, for the side to move, in the hand-written evaluation's units:
//   b   = min(buckets - 1, (pieces - 2) * buckets / 32)
//   sum = sum_j a(acc_us[j]) * w[b][j] + a(acc_them[j]) * w[b][hidden + j]   (mod 2^32)
//   v   = (sum / QA + outputBias[b]) * SCALE / (QA * QB)   (divisions truncate)
// with a(x) = clamp(x, 0, QA)^2, then limited to the non-mate range.
//
// The active network and kernels are process-wide: replaced by loadNetwork
// only while no search runs (the command loop refuses setoption during a
// search), read by every worker.
#pragma once

#include <algorithm>
#include <cstdint>

#include "board/bitboard.h"
#include "board/board.h"
#include "nnue/accumulator.h"
#include "nnue/kernels.h"
#include "nnue/network.h"
#include "platform/require.h"

namespace tarq {

// Start-up: the kernels for this processor and the built-in network.
void initNetwork();

// Null when no network could be read; the hand-written evaluation is then
// the only one.
extern const Network* ActiveNetwork;
extern const NetKernels* ActiveKernels;  // never null (scalar before initNetwork)
SimdLevel activeSimdLevel();

// The EvalFile option: null, empty or "<empty>" selects the built-in
// network. Prints one "info string" line when a network was read and one
// "error: " line when not; on failure the network in use stays.
bool loadNetwork(const char* path);

// The file image built into the executable.
const uint8_t* builtinNetworkData();
size_t builtinNetworkSize();

inline int outputBucket(const Network& net, Bitboard occupied) {
  return std::min(net.buckets - 1, (popcount(occupied) - 2) * net.buckets / 32);
}
inline Value networkOutputValue(int32_t sum, int32_t outputBias) {
  // 64 bits: a file may hold any 32-bit bias.
  const int64_t v = (int64_t(sum / NET_QA) + outputBias) * NET_SCALE / (NET_QA * NET_QB);
  return Value(std::clamp<int64_t>(v, -(VALUE_MATE_IN_MAX_PLY - 1), VALUE_MATE_IN_MAX_PLY - 1));
}

// The value from the side to move's view of acc, the board's two
// perspectives' values.
inline Value evaluateAccumulator(const Board& b, const Network& net, const NetKernels& k, const int16_t* acc) {
  const int h = net.hidden;
  const int us = b.sideToMove;
  const int bucket = outputBucket(net, b.occupied());
  const int32_t bias = net.outputBias[bucket];  // read before the call, which keeps fewer values across it
  const int32_t sum = k.output(acc + us * h, acc + (us ^ 1) * h, net.outputWeights + size_t(bucket) * 2 * h, h);
  return networkOutputValue(sum, bias);
}

// evaluateNetwork for a record that is not ready (or no stack).
Value evaluateNetworkUpdating(Board& b, const Network& net, const NetKernels& k);

// Inline for the record that is ready, as the search's are (it updates
// them ahead of its table probe): the update and its scratch entry stay out
// of line.
inline Value evaluateNetwork(Board& b, const Network& net, const NetKernels& k) {
  if (accumulatorReadyFor(b, net)) return evaluateAccumulator(b, net, k, stackEntry(b, b.st, net));
  return evaluateNetworkUpdating(b, net, k);
}

// REQUIRES: ActiveNetwork.
inline Value evaluateNetwork(Board& b) {
  TARQ_REQUIRE(ActiveNetwork != nullptr);
  return evaluateNetwork(b, *ActiveNetwork, *ActiveKernels);
}

}  // namespace tarq
