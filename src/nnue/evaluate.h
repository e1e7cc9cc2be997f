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

#include <cstdint>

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

int outputBucket(const Network& net, Bitboard occupied);
Value networkOutputValue(int32_t sum, int32_t outputBias);

Value evaluateNetwork(Board& b, const Network& net, const NetKernels& k);

// REQUIRES: ActiveNetwork.
inline Value evaluateNetwork(Board& b) {
  TARQ_REQUIRE(ActiveNetwork != nullptr);
  return evaluateNetwork(b, *ActiveNetwork, *ActiveKernels);
}

}  // namespace tarq
