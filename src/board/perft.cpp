// Leaf counts of the legal move tree, made exactly as the search makes moves.
// The last ply is never made: at depth 1 the legal list's size is the count.
#include "board/perft.h"

#include "board/makemove.h"
#include "board/movegen.h"
#include "platform/require.h"

namespace tarq {

uint64_t perft(Board& b, int depth) {
  TARQ_REQUIRE(depth >= 1 && b.st + depth < b.stateEnd);
  ScoredMove list[MAX_MOVES];
  ScoredMove* end = generateLegal(b, list);
  if (depth <= 1) return uint64_t(end - list);
  uint64_t nodes = 0;
  for (ScoredMove* m = list; m != end; ++m) {
    b.st->givesCheck = givesCheck(b, m->move);
    doMove(b, m->move);
    nodes += perft(b, depth - 1);
    undoMove(b, m->move);
  }
  return nodes;
}

}  // namespace tarq
