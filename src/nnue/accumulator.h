// The network's first layer, kept per ply: for every record of a board's
// state array, the hidden values of both perspectives (White's, Black's).
//
// Policy: lazy. doMove only records the move (PlyState::move, movedPiece);
// an evaluation brings the current record's accumulator up to date from the
// nearest ancestor that is ready, updating and marking every record in
// between (siblings searched later start from them), or computes it from the
// pieces when no ready ancestor lies within a few plies. A pass (null move)
// copies its parent's values.
//
// A record's ready mark belongs to the board's stack and to one network:
// the stack remembers the network its marks were set with and clears them
// when evaluated with another.
//
// Memory: ACCUMULATOR_STACK_RECORDS entries of 2 x NET_MAX_HIDDEN int16 each
// (1 MB), 64-byte aligned, allocated on the worker's node.
//
// Thread safety: a stack belongs to its board's thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "board/board.h"
#include "nnue/kernels.h"
#include "nnue/network.h"

namespace tarq {

// Covers a worker's 250 records; a record beyond it is computed afresh on
// every evaluation instead of kept.
constexpr int ACCUMULATOR_STACK_RECORDS = 256;

struct AccumulatorStack {
  int16_t* values = nullptr;  // record i, perspective p at (2 i + p) * hidden
  uint32_t networkId = 0;     // 0: none yet
};

// Values of one record, for positions evaluated outside a stack.
struct alignas(64) AccumulatorScratch {
  int16_t values[2 * NET_MAX_HIDDEN];
};

// Allocation keeps a stack the board already has; release is safe on a
// board without one.
void allocateAccumulators(Board& b, int node = -1);
void releaseAccumulators(Board& b);

// Input index of a piece on a square from perspective p.
inline int featureIndex(int perspective, Piece pc, Square s) {
  return (colorOf(pc) == perspective ? 0 : 384) + (typeOf(pc) - PAWN) * 64 + (perspective == WHITE ? s : s ^ 56);
}

// Both perspectives computed from the pieces: out[0..hidden) White's,
// out[hidden..2 hidden) Black's. REQUIRES: out 64-byte aligned.
void refreshAccumulator(const Board& b, const Network& net, const NetKernels& k, int16_t* out);

// The current record's values, brought up to date as the policy above says.
// Returns the board's stack entry, or `scratch` filled afresh when the board
// has no stack or the record lies beyond it.
const int16_t* currentAccumulator(Board& b, const Network& net, const NetKernels& k, AccumulatorScratch& scratch);

// The same update of the board's stack entry, without a result: the search
// calls it ahead of work whose memory accesses it can overlap. Does nothing
// for a board without a stack or a record beyond it.
void prepareAccumulator(Board& b, const Network& net, const NetKernels& k);

}  // namespace tarq
