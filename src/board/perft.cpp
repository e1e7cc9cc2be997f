// Leaf counts of the legal move tree, made exactly as the search makes moves.
// The last ply is never made: at depth 1 the legal list's size is the count.
#include "board/perft.h"

#include "board/makemove.h"
#include "board/movegen.h"
#include "io/format.h"
#include "platform/platform.h"

namespace tarq {

uint64_t perft(Board& b, int depth) {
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

void perftDivide(Board& b, int depth) {
  uint64_t start = millisecondsNow();
  updateCheckInfo(b);
  ScoredMove list[MAX_MOVES];
  ScoredMove* end = generateLegal(b, list);
  uint64_t total = 0;
  for (ScoredMove* m = list; m != end; ++m) {
    b.st->givesCheck = givesCheck(b, m->move);
    doMove(b, m->move);
    uint64_t count = depth <= 1 ? 1 : perft(b, depth - 1);
    total += count;
    undoMove(b, m->move);
    uint64_t args[2] = {m->move, count};
    char* out = outputBuffer();
    emitOutput(out, formatMessage("%m0 : %U1%n", args, out, &b));
  }
  uint64_t elapsed = millisecondsNow() - start;
  uint64_t args[3] = {elapsed, total, total * 1000 / (elapsed ? elapsed : 1)};
  char* out = outputBuffer();
  emitOutput(out, formatMessage("===========================%nTotal time (ms) : %U0%nNodes searched  : %U1%n"
                                "Nodes/second    : %U2%n",
                                args, out, &b));
}

}  // namespace tarq
