// Per-ply accumulators: full computation, the update for one move, and the
// lazy walk that decides between them.
#include "nnue/accumulator.h"

#include <cstring>
#include <new>

#include "platform/platform.h"

namespace tarq {

namespace {

constexpr size_t STACK_VALUES = size_t(ACCUMULATOR_STACK_RECORDS) * 2 * NET_MAX_HIDDEN;

// An update costs about four row passes per ply, a full computation one
// per piece: beyond this many plies computing afresh is cheaper.
constexpr int MAX_UPDATE_PLIES = 6;

inline Square castlingKingTarget(Square f, Square t) { return makeSquare(t > f ? 6 : 2, rankOf(f)); }
inline Square castlingRookTarget(Square f, Square t) { return makeSquare(t > f ? 5 : 3, rankOf(f)); }

// Record st's values from its parent's (in), for the move st records.
void applyMove(const PlyState& st, const Network& net, const NetKernels& k, const int16_t* in, int16_t* out) {
  const int h = net.hidden;
  const Move m = st.move;
  if (m == NULL_MOVE) {
    std::memcpy(out, in, sizeof(int16_t) * 2 * size_t(h));
    return;
  }
  const Piece pc = st.movedPiece;
  const int us = colorOf(pc);
  const Square f = moveFrom(m), t = moveTo(m);
  const int type = moveType(m);
  for (int p = WHITE; p <= BLACK; ++p) {
    const int16_t* from = in + p * h;
    int16_t* to = out + p * h;
    if (type == MT_CASTLING) {
      // The move's target is the rook's square.
      const Piece rook = makePiece(us, ROOK);
      k.addAddSubSub(to, from, net.featureRow(featureIndex(p, pc, castlingKingTarget(f, t))),
                     net.featureRow(featureIndex(p, rook, castlingRookTarget(f, t))),
                     net.featureRow(featureIndex(p, pc, f)), net.featureRow(featureIndex(p, rook, t)), h);
      continue;
    }
    const Piece arrived = isPromotion(m) ? makePiece(us, promotionType(m)) : pc;
    const int16_t* add = net.featureRow(featureIndex(p, arrived, t));
    const int16_t* sub = net.featureRow(featureIndex(p, pc, f));
    if (const Piece captured = st.capturedPiece) {
      const Square c = type == MT_EN_PASSANT ? (us == WHITE ? t - 8 : t + 8) : t;
      k.addSubSub(to, from, add, sub, net.featureRow(featureIndex(p, captured, c)), h);
    } else {
      k.addSub(to, from, add, sub, h);
    }
  }
}

}  // namespace

void allocateAccumulators(Board& b, int node) {
  if (b.accumulators) return;
  void* block = allocateOnNode(sizeof(AccumulatorStack) + 64 + STACK_VALUES * sizeof(int16_t), node);
  auto* stack = new (block) AccumulatorStack();
  // allocateOnNode gives whole pages; the values start on the next line.
  stack->values = reinterpret_cast<int16_t*>(static_cast<char*>(block) + 64);
  b.accumulators = stack;
}

void releaseAccumulators(Board& b) {
  release(b.accumulators);
  b.accumulators = nullptr;
}

void refreshAccumulator(const Board& b, const Network& net, const NetKernels& k, int16_t* out) {
  const int16_t* rows[2][32];
  int n = 0;
  for (Bitboard occ = b.occupied(); occ && n < 32; occ &= occ - 1) {
    const Square s = lsb(occ);
    const Piece pc = b.board[s];
    rows[WHITE][n] = net.featureRow(featureIndex(WHITE, pc, s));
    rows[BLACK][n] = net.featureRow(featureIndex(BLACK, pc, s));
    ++n;
  }
  k.refresh(out, net.featureBias, rows[WHITE], n, net.hidden);
  k.refresh(out + net.hidden, net.featureBias, rows[BLACK], n, net.hidden);
}

const int16_t* currentAccumulator(Board& b, const Network& net, const NetKernels& k, AccumulatorScratch& scratch) {
  AccumulatorStack* stack = b.accumulators;
  PlyState* const st = b.st;
  const ptrdiff_t index = st - b.stateBegin;
  if (!stack || index >= ACCUMULATOR_STACK_RECORDS) {
    refreshAccumulator(b, net, k, scratch.values);
    return scratch.values;
  }
  const size_t stride = 2 * size_t(net.hidden);
  int16_t* const values = stack->values;
  if (stack->networkId != net.id) {
    for (PlyState* r = b.stateBegin; r <= st; ++r) r->accumulatorReady = 0;
    stack->networkId = net.id;
  }
  int16_t* const current = values + size_t(index) * stride;
  if (st->accumulatorReady) return current;

  // The nearest ready ancestor that a chain of recorded moves leads from.
  PlyState* base = nullptr;
  PlyState* r = st;
  for (int plies = 0; plies < MAX_UPDATE_PLIES && r > b.stateBegin && r->move != MOVE_NONE; ++plies) {
    --r;
    if (r->accumulatorReady) {
      base = r;
      break;
    }
  }
  if (!base) {
    refreshAccumulator(b, net, k, current);
  } else {
    for (PlyState* q = base + 1; q <= st; ++q) {
      const size_t i = size_t(q - b.stateBegin);
      applyMove(*q, net, k, values + (i - 1) * stride, values + i * stride);
      q->accumulatorReady = 1;
    }
  }
  st->accumulatorReady = 1;
  return current;
}

void prepareAccumulator(Board& b, const Network& net, const NetKernels& k) {
  if (!b.accumulators || b.st - b.stateBegin >= ACCUMULATOR_STACK_RECORDS) return;
  AccumulatorScratch unused;  // the stack holds this record: never written
  currentAccumulator(b, net, k, unused);
}

}  // namespace tarq
