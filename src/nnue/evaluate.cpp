// The network's output for the current position.
#include "nnue/evaluate.h"

namespace tarq {

Value evaluateNetworkUpdating(Board& b, const Network& net, const NetKernels& k) {
  AccumulatorScratch scratch;  // only written when the board keeps no accumulator for this record
  return evaluateAccumulator(b, net, k, currentAccumulator(b, net, k, scratch));
}

}  // namespace tarq
