// The network's first layer, kept per ply: for every record of a board's
// state array, the hidden values of both perspectives (White's, Black's).
//
// Policy: lazy, per perspective. doMove only records the move
// (PlyState::move, movedPiece); an evaluation brings each perspective of the
// current record up to date from the nearest ancestor where it is ready,
// updating and marking every record in between (siblings searched later
// start from them). It starts afresh instead when no ready ancestor lies
// within a few plies, or when a move on the way took that perspective's
// king into another input bucket or across the middle of the board (the
// other perspective still follows the moves). A pass (null move) copies its
// parent's values when evaluated; the search never evaluates one (its value
// comes from its parent's), so its update ahead of the probe leaves a
// pass's record unready, and the pass's children update from its parent.
//
// Starting afresh goes through the refresh cache: per perspective, input
// bucket and mirror side, the values of the last position computed there
// and its pieces. The entry is brought to the current pieces by the
// difference (a king move across buckets costs the pieces that changed
// since the bucket was last used, not all of them) and copied to the record.
//
// A record's ready marks (bit 1 << perspective of accumulatorReady) and the
// cache belong to the board's stack and to one network: the stack remembers
// the network they were set with and clears both when evaluated with
// another.
//
// Memory per worker: ACCUMULATOR_STACK_RECORDS entries of 2 x NET_MAX_HIDDEN
// int16 each (1 MB) and 2 x NET_MAX_KING_BUCKETS x 2 cache entries of 2,176
// bytes (NET_MAX_HIDDEN int16, eight bitboards, a flag; 272 KB): 1.27 MB,
// 64-byte aligned, allocated on the worker's node.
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

// One refresh cache entry: the values of one perspective over `pieces`.
struct alignas(64) RefreshEntry {
  int16_t values[NET_MAX_HIDDEN];
  Bitboard pieces[8];  // as Board::pieces: by colour, then by type
  uint8_t valid;       // 0: never filled for the stack's network
};
static_assert(sizeof(RefreshEntry) == 2176, "the memory stated above");
constexpr int REFRESH_ENTRIES = 2 * NET_MAX_KING_BUCKETS * 2;

struct alignas(64) AccumulatorStack {
  int16_t* values = nullptr;          // record i, perspective p at (2 i + p) * hidden
  RefreshEntry* refresh = nullptr;    // [perspective][king bucket][mirrored]
  uint32_t networkId = 0;             // 0: none yet
  // The rows of the update in progress, for the kernel to read: here rather
  // than in the caller's frame, so that the kernel can be its caller's last
  // call (a jump, with no frame to keep).
  const int16_t* rows[6] = {};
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
constexpr int featureIndex(int perspective, Piece pc, Square s) {
  return (colorOf(pc) == perspective ? 0 : 384) + (typeOf(pc) - PAWN) * 64 + (perspective == WHITE ? s : s ^ 56);
}

// How a perspective reads the board, given its king's square: the first
// row of its king bucket's block and the file mirror (nnue/network.h).
// Plain networks: block 0, never mirrored.
struct InputOrientation {
  int base;  // king bucket * NET_INPUTS
  int flip;  // 7 while the king stands on files e-h, else 0
  bool operator==(const InputOrientation&) const = default;
};
inline InputOrientation inputOrientation(const Network& net, int perspective, Square king) {
  if (!net.kingBuckets) return {0, 0};
  return {net.kingBucket[perspective == WHITE ? king : king ^ 56] * NET_INPUTS, fileOf(king) >= 4 ? 7 : 0};
}
inline int featureIndex(int perspective, Piece pc, Square s, InputOrientation o) {
  return o.base + featureIndex(perspective, pc, s ^ o.flip);
}

// Both perspectives computed from the pieces: out[0..hidden) White's,
// out[hidden..2 hidden) Black's. REQUIRES: out 64-byte aligned.
void refreshAccumulator(const Board& b, const Network& net, const NetKernels& k, int16_t* out);

// A record's accumulatorReady with both perspectives' marks set.
constexpr uint8_t ACCUMULATOR_BOTH_READY = 3;

// currentAccumulator for a record not yet ready (any record, in fact).
const int16_t* updateAccumulator(Board& b, const Network& net, const NetKernels& k, AccumulatorScratch& scratch);

// The stack's entry of record st: White's values, then Black's.
inline int16_t* stackEntry(const Board& b, const PlyState* st, const Network& net) {
  return b.accumulators->values + size_t(st - b.stateBegin) * 2 * size_t(net.hidden);
}

// Whether the current record's stack entry is ready for this network. No
// record beyond the stack is ever marked, so the marks and the network's id
// suffice.
inline bool accumulatorReadyFor(const Board& b, const Network& net) {
  const AccumulatorStack* stack = b.accumulators;
  return stack && b.st->accumulatorReady == ACCUMULATOR_BOTH_READY && stack->networkId == net.id;
}

// The current record's values, brought up to date as the policy above says.
// Returns the board's stack entry, or `scratch` filled afresh when the board
// has no stack or the record lies beyond it. Inline for the record that is
// ready already (the search updates it ahead of its table probe, and then
// evaluates it).
inline const int16_t* currentAccumulator(Board& b, const Network& net, const NetKernels& k,
                                         AccumulatorScratch& scratch) {
  if (accumulatorReadyFor(b, net)) return stackEntry(b, b.st, net);
  return updateAccumulator(b, net, k, scratch);
}

// updateAccumulator for a board with a stack and a record within it: the
// record's entry.
const int16_t* updateStackRecord(Board& b, const Network& net, const NetKernels& k);
// The same without the result, leaving a pass as prepareAccumulator does.
void prepareStackRecord(Board& b, const Network& net, const NetKernels& k);

// The same update of the board's stack entry, without a result: the search
// calls it ahead of work whose memory accesses it can overlap. Does nothing
// for a board without a stack or a record beyond it, nor for a pass whose
// parent is ready (see the policy above). Inline, as
// currentAccumulator: the search calls it at nearly every node.
inline void prepareAccumulator(Board& b, const Network& net, const NetKernels& k) {
  const AccumulatorStack* stack = b.accumulators;
  if (!stack || b.st - b.stateBegin >= ACCUMULATOR_STACK_RECORDS) return;
  if (b.st->accumulatorReady != ACCUMULATOR_BOTH_READY || stack->networkId != net.id) prepareStackRecord(b, net, k);
}

}  // namespace tarq
