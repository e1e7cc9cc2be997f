// Per-ply accumulators: full computation, the update for one move, the
// refresh cache, and the lazy walk that decides between them.
#include "nnue/accumulator.h"

#include <cstring>
#include <new>

#include "platform/platform.h"

namespace tarq {

namespace {

constexpr size_t STACK_VALUES = size_t(ACCUMULATOR_STACK_RECORDS) * 2 * NET_MAX_HIDDEN;

// An update costs about four row passes per ply, a refresh from the cache
// one per changed piece: beyond this many plies the cache is cheaper.
constexpr int MAX_UPDATE_PLIES = 6;

inline Square castlingKingTarget(Square f, Square t) { return makeSquare(t > f ? 6 : 2, rankOf(f)); }
inline Square castlingRookTarget(Square f, Square t) { return makeSquare(t > f ? 5 : 3, rankOf(f)); }

// featureIndex without its square part: the first input of each piece from
// each perspective.
struct PieceInputTable {
  int base[2][16];
  constexpr PieceInputTable() : base{} {
    for (int p = WHITE; p <= BLACK; ++p)
      for (int pc = makePiece(WHITE, PAWN); pc <= makePiece(BLACK, KING); ++pc)
        if (typeOf(pc) >= PAWN && typeOf(pc) <= KING) base[p][pc] = featureIndex(p, Piece(pc), p == WHITE ? 0 : 56);
  }
  constexpr const int* operator[](int p) const { return base[p]; }
};
constexpr PieceInputTable PieceInputBase;

inline uint8_t readyBit(int perspective) { return uint8_t(1 << perspective); }
constexpr uint8_t BOTH_READY = ACCUMULATOR_BOTH_READY;

// Whether the move that led to st took its mover's king into another bucket
// or across the middle: then that perspective's values cannot follow it.
// Inline, and asked once per record for both perspectives, since the walk
// asks it of every record it passes (a move that is no king move answers at
// once).
inline bool movesKingOrientation(const PlyState& st, const Network& net) {
  if (!net.kingBuckets || st.move == NULL_MOVE) return false;
  const Piece pc = st.movedPiece;
  if (typeOf(pc) != KING) return false;
  const int p = colorOf(pc);
  const Square f = moveFrom(st.move), t = moveTo(st.move);
  const Square to = moveType(st.move) == MT_CASTLING ? castlingKingTarget(f, t) : t;
  return !(inputOrientation(net, p, f) == inputOrientation(net, p, to));
}

// The same for perspective p alone.
inline bool movesOrientation(const PlyState& st, const Network& net, int p) {
  return colorOf(st.movedPiece) == p && movesKingOrientation(st, net);
}

// Perspective p's values of record st from its parent's (in), for the move
// st records. REQUIRES: the move keeps p's orientation o (movesOrientation).
void applyMove(const PlyState& st, const Network& net, const NetKernels& k, int p, InputOrientation o,
               const int16_t* in, int16_t* out) {
  const int h = net.hidden;
  const Move m = st.move;
  if (m == NULL_MOVE) {
    std::memcpy(out, in, sizeof(int16_t) * size_t(h));
    return;
  }
  const Piece pc = st.movedPiece;
  const int us = colorOf(pc);
  const Square f = moveFrom(m), t = moveTo(m);
  const int type = moveType(m);
  auto row = [&](Piece piece, Square s) { return net.featureRow(featureIndex(p, piece, s, o)); };
  if (type == MT_CASTLING) {
    // The move's target is the rook's square.
    const Piece rook = makePiece(us, ROOK);
    k.addAddSubSub(out, in, row(pc, castlingKingTarget(f, t)), row(rook, castlingRookTarget(f, t)), row(pc, f),
                   row(rook, t), h);
    return;
  }
  const Piece arrived = isPromotion(m) ? makePiece(us, promotionType(m)) : pc;
  if (const Piece captured = st.capturedPiece) {
    const Square c = type == MT_EN_PASSANT ? (us == WHITE ? t - 8 : t + 8) : t;
    k.addSubSub(out, in, row(arrived, t), row(pc, f), row(captured, c), h);
  } else {
    k.addSub(out, in, row(arrived, t), row(pc, f), h);
  }
}

// Both perspectives' values of record st from its parent's (in and out hold
// White's then Black's), the move decoded once for the two. REQUIRES: the
// move keeps both orientations o (movesOrientation).
void applyMoveBoth(const PlyState& st, const Network& net, const NetKernels& k, const InputOrientation* o,
                   const int16_t* in, int16_t* out) {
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
  // featureIndex from a table and one square flip per perspective.
  const int squareFlip[2] = {o[WHITE].flip, o[BLACK].flip ^ 56};
  auto row = [&](int p, Piece piece, Square s) {
    return net.featureRow(o[p].base + PieceInputBase[p][piece] + (s ^ squareFlip[p]));
  };
  if (type == MT_CASTLING) {
    const Piece rook = makePiece(us, ROOK);
    const Square kt = castlingKingTarget(f, t), rt = castlingRookTarget(f, t);
    for (int p = WHITE; p <= BLACK; ++p)
      k.addAddSubSub(out + p * h, in + p * h, row(p, pc, kt), row(p, rook, rt), row(p, pc, f), row(p, rook, t), h);
    return;
  }
  const Piece arrived = isPromotion(m) ? makePiece(us, promotionType(m)) : pc;
  if (const Piece captured = st.capturedPiece) {
    const Square c = type == MT_EN_PASSANT ? (us == WHITE ? t - 8 : t + 8) : t;
    const int16_t* const rows[6] = {row(WHITE, arrived, t), row(WHITE, pc, f), row(WHITE, captured, c),
                                    row(BLACK, arrived, t), row(BLACK, pc, f), row(BLACK, captured, c)};
    k.addSubSubPair(out, in, rows, h);
  } else {
    const int16_t* const rows[4] = {row(WHITE, arrived, t), row(WHITE, pc, f), row(BLACK, arrived, t),
                                    row(BLACK, pc, f)};
    k.addSubPair(out, in, rows, h);
  }
}

// Perspective p's values from the pieces alone.
void refreshPerspective(const Board& b, const Network& net, const NetKernels& k, int p, int16_t* out) {
  const InputOrientation o = inputOrientation(net, p, b.kingSquare(p));
  const int16_t* rows[32];
  int n = 0;
  for (Bitboard occ = b.occupied(); occ && n < 32; occ &= occ - 1) {
    const Square s = lsb(occ);
    rows[n++] = net.featureRow(featureIndex(p, b.board[s], s, o));
  }
  k.refresh(out, net.featureBias, rows, n, net.hidden);
}

// Perspective p's values through its cache entry: the entry is brought from
// its pieces to the board's by the difference, then copied out.
void refreshFromCache(const Board& b, const Network& net, const NetKernels& k, AccumulatorStack& stack, int p,
                      int16_t* out) {
  const Square king = b.kingSquare(p);
  const InputOrientation o = inputOrientation(net, p, king);
  RefreshEntry& e = stack.refresh[(p * NET_MAX_KING_BUCKETS + o.base / NET_INPUTS) * 2 + (o.flip ? 1 : 0)];
  const int h = net.hidden;
  if (!e.valid) {
    std::memcpy(e.values, net.featureBias, sizeof(int16_t) * size_t(h));
    std::memset(e.pieces, 0, sizeof e.pieces);
    e.valid = 1;
  }
  // At most 32 pieces each way: the entry's and the board's.
  const int16_t* add[32];
  const int16_t* sub[32];
  int adds = 0, subs = 0;
  for (int c = WHITE; c <= BLACK; ++c)
    for (int t = PAWN; t <= KING; ++t) {
      const Bitboard now = b.pieces[c] & b.pieces[t], before = e.pieces[c] & e.pieces[t];
      const Piece pc = makePiece(c, t);
      for (Bitboard x = now & ~before; x; x &= x - 1) add[adds++] = net.featureRow(featureIndex(p, pc, lsb(x), o));
      for (Bitboard x = before & ~now; x; x &= x - 1) sub[subs++] = net.featureRow(featureIndex(p, pc, lsb(x), o));
    }
  k.update(e.values, e.values, add, adds, sub, subs, h);
  std::memcpy(e.pieces, b.pieces, sizeof e.pieces);
  std::memcpy(out, e.values, sizeof(int16_t) * size_t(h));
}

}  // namespace

void allocateAccumulators(Board& b, int node) {
  if (b.accumulators) return;
  const size_t cacheBytes = sizeof(RefreshEntry) * REFRESH_ENTRIES;
  void* block = allocateOnNode(sizeof(AccumulatorStack) + STACK_VALUES * sizeof(int16_t) + cacheBytes, node);
  auto* stack = new (block) AccumulatorStack();
  // allocateOnNode gives whole pages; the values start on the line after
  // the stack, the cache after them (the stack is a whole number of lines).
  stack->values = reinterpret_cast<int16_t*>(static_cast<char*>(block) + sizeof(AccumulatorStack));
  stack->refresh = reinterpret_cast<RefreshEntry*>(stack->values + STACK_VALUES);
  std::memset(static_cast<void*>(stack->refresh), 0, cacheBytes);
  b.accumulators = stack;
}

void releaseAccumulators(Board& b) {
  release(b.accumulators);
  b.accumulators = nullptr;
}

void refreshAccumulator(const Board& b, const Network& net, const NetKernels& k, int16_t* out) {
  refreshPerspective(b, net, k, WHITE, out);
  refreshPerspective(b, net, k, BLACK, out + net.hidden);
}

const int16_t* updateAccumulator(Board& b, const Network& net, const NetKernels& k, AccumulatorScratch& scratch) {
  if (!b.accumulators || b.st - b.stateBegin >= ACCUMULATOR_STACK_RECORDS) {
    refreshAccumulator(b, net, k, scratch.values);
    return scratch.values;
  }
  return updateStackRecord(b, net, k);
}

namespace {

// Every case that the direct updates below (updateRecord) do not take. Out
// of line, so that the common case keeps no frame for it.
[[gnu::noinline]] void updateStackRecordWalk(Board& b, const Network& net, const NetKernels& k) {
  AccumulatorStack* stack = b.accumulators;
  PlyState* const st = b.st;
  const ptrdiff_t index = st - b.stateBegin;
  const int h = net.hidden;
  const size_t stride = 2 * size_t(h);
  int16_t* const values = stack->values;
  if (stack->networkId != net.id) {
    for (PlyState* r = b.stateBegin; r <= st; ++r) r->accumulatorReady = 0;
    for (int i = 0; i < REFRESH_ENTRIES; ++i) stack->refresh[i].valid = 0;
    stack->networkId = net.id;
  }
  int16_t* const current = values + size_t(index) * stride;
  if (st->accumulatorReady == BOTH_READY) return;

  // The common case first: both perspectives follow the same chain from an
  // ancestor where both are ready, in one pass over the records.
  if (st->accumulatorReady == 0) {
    PlyState* base = nullptr;
    PlyState* r = st;
    for (int plies = 0; plies < MAX_UPDATE_PLIES && r > b.stateBegin && r->move != MOVE_NONE; ++plies) {
      if (movesKingOrientation(*r, net)) break;
      --r;
      if (r->accumulatorReady) {
        if (r->accumulatorReady == BOTH_READY) base = r;
        break;
      }
    }
    if (base) {
      const InputOrientation o[2] = {inputOrientation(net, WHITE, b.kingSquare(WHITE)),
                                     inputOrientation(net, BLACK, b.kingSquare(BLACK))};
      for (PlyState* q = base + 1; q <= st; ++q) {
        const size_t i = size_t(q - b.stateBegin);
        applyMoveBoth(*q, net, k, o, values + (i - 1) * stride, values + i * stride);
        q->accumulatorReady = BOTH_READY;
      }
      return;
    }
  }

  for (int p = WHITE; p <= BLACK; ++p) {
    const uint8_t bit = readyBit(p);
    if (st->accumulatorReady & bit) continue;
    // The nearest ancestor where p is ready that a chain of recorded moves,
    // none moving p's king to another orientation, leads from.
    PlyState* base = nullptr;
    PlyState* r = st;
    for (int plies = 0; plies < MAX_UPDATE_PLIES && r > b.stateBegin && r->move != MOVE_NONE; ++plies) {
      if (movesOrientation(*r, net, p)) break;
      --r;
      if (r->accumulatorReady & bit) {
        base = r;
        break;
      }
    }
    if (!base) {
      refreshFromCache(b, net, k, *stack, p, current + p * h);
    } else {
      // Every record of the chain reads the board as the current one does.
      const InputOrientation o = inputOrientation(net, p, b.kingSquare(p));
      for (PlyState* q = base + 1; q <= st; ++q) {
        const size_t i = size_t(q - b.stateBegin);
        applyMove(*q, net, k, p, o, values + (i - 1) * stride + p * h, values + i * stride + p * h);
        q->accumulatorReady |= bit;
      }
    }
    st->accumulatorReady |= bit;
  }
}

// The update's common case, once per kind of network: without king buckets
// every orientation is fixed, and the row arithmetic has constants where
// the other kind reads the kings. Record st's move is an ordinary move,
// promotion or en passant capture, it and every move from st to the
// board's current record keep both orientations, and the record `gap`
// below st (its parent, or the parent of a pass left unready) is ready for
// both perspectives.
template <bool KingBuckets>
[[gnu::noinline]] void updateFromParent(const Board& b, PlyState* st, const Network& net, const NetKernels& k,
                                        size_t gap) {
  const Move m = st->move;
  const Piece pc = st->movedPiece;
  const size_t h = size_t(net.hidden);
  st->accumulatorReady = BOTH_READY;
  // Per perspective the first row of its block and its square flip, as
  // applyMoveBoth has them; the indices unsigned, so that they widen for
  // free.
  const int16_t* rowsW = net.featureWeights;
  const int16_t* rowsB = net.featureWeights;
  uint32_t flipW = 0, flipB = 56;
  if constexpr (KingBuckets) {
    const InputOrientation w = inputOrientation(net, WHITE, b.kingSquare(WHITE));
    const InputOrientation bl = inputOrientation(net, BLACK, b.kingSquare(BLACK));
    rowsW += size_t(w.base) * h, rowsB += size_t(bl.base) * h;
    flipW = uint32_t(w.flip), flipB = uint32_t(bl.flip ^ 56);
  }
  const uint32_t f = moveFrom(m), t = moveTo(m);
  const Piece arrived = isPromotion(m) ? makePiece(colorOf(pc), promotionType(m)) : pc;
  auto rowW = [&](Piece piece, uint32_t s) {
    return rowsW + size_t(uint32_t(PieceInputBase[WHITE][piece]) + (s ^ flipW)) * h;
  };
  auto rowB = [&](Piece piece, uint32_t s) {
    return rowsB + size_t(uint32_t(PieceInputBase[BLACK][piece]) + (s ^ flipB)) * h;
  };
  AccumulatorStack* const stack = b.accumulators;
  const int16_t** const rows = stack->rows;
  rows[0] = rowW(arrived, t);
  rows[1] = rowW(pc, f);
  int16_t* const out = stack->values + size_t(st - b.stateBegin) * 2 * h;
  if (const Piece captured = st->capturedPiece) {
    const uint32_t c = moveType(m) == MT_EN_PASSANT ? (colorOf(pc) == WHITE ? t - 8 : t + 8) : t;
    rows[2] = rowW(captured, c);
    rows[3] = rowB(arrived, t);
    rows[4] = rowB(pc, f);
    rows[5] = rowB(captured, c);
    k.addSubSubPair(out, out - gap * 2 * h, rows, int(h));
  } else {
    rows[2] = rowB(arrived, t);
    rows[3] = rowB(pc, f);
    k.addSubPair(out, out - gap * 2 * h, rows, int(h));
  }
}

// Whether a record's move is one updateFromParent takes, given that the
// king buckets' orientations allow it.
inline bool simpleMove(Move m) { return m != MOVE_NONE && m != NULL_MOVE && moveType(m) != MT_CASTLING; }
inline bool keepsOrientations(const PlyState& st, const Network& net) {
  return !net.kingBuckets || !(typeOf(st.movedPiece) == KING && movesKingOrientation(st, net));
}

inline void updateFromParent(const Board& b, PlyState* st, const Network& net, const NetKernels& k, size_t gap) {
  if (net.kingBuckets)
    updateFromParent<true>(b, st, net, k, gap);
  else
    updateFromParent<false>(b, st, net, k, gap);
}

// The record's update when its parent is not ready: from a pass's ready
// parent, or two moves from a ready grandparent, directly; anything else by
// the walk. Out of line, so that the common case keeps no frame for it.
[[gnu::noinline]] void updateFromAncestor(Board& b, const Network& net, const NetKernels& k) {
  PlyState* const st = b.st;
  if (st->accumulatorReady == 0 && b.accumulators->networkId == net.id && st != b.stateBegin &&
      simpleMove(st->move) && keepsOrientations(*st, net)) {
    PlyState* const parent = st - 1;
    if (parent->accumulatorReady == 0 && parent != b.stateBegin && (parent - 1)->accumulatorReady == BOTH_READY) {
      if (parent->move == NULL_MOVE) {
        updateFromParent(b, st, net, k, 2);
        return;
      }
      // The parent too, as the walk marks every record on its way.
      if (simpleMove(parent->move) && keepsOrientations(*parent, net)) {
        updateFromParent(b, parent, net, k, 1);
        updateFromParent(b, st, net, k, 1);
        return;
      }
    }
  }
  updateStackRecordWalk(b, net, k);
}

// The record's update: one move from a ready parent directly, anything
// else by updateFromAncestor. For the search's update ahead of its probe
// (LeavePass) a pass's record with a ready parent is left as it is: the
// search never evaluates it (the pass's value comes from its parent's),
// and its children update from its parent instead.
template <bool LeavePass>
inline void updateRecord(Board& b, const Network& net, const NetKernels& k) {
  PlyState* const st = b.st;
  const Move m = st->move;
  if (st->accumulatorReady == 0 && b.accumulators->networkId == net.id && st != b.stateBegin &&
      (st - 1)->accumulatorReady == BOTH_READY) {
    if (LeavePass && m == NULL_MOVE) return;
    if (simpleMove(m) && keepsOrientations(*st, net)) {
      updateFromParent(b, st, net, k, 1);
      return;
    }
  }
  updateFromAncestor(b, net, k);
}

}  // namespace

void prepareStackRecord(Board& b, const Network& net, const NetKernels& k) { updateRecord<true>(b, net, k); }

const int16_t* updateStackRecord(Board& b, const Network& net, const NetKernels& k) {
  updateRecord<false>(b, net, k);
  return stackEntry(b, b.st, net);
}

}  // namespace tarq
