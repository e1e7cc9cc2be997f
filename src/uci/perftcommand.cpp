// "perft N": the leaf counts of the game position's move tree, one line per
// root move and a totals block; the counting itself is the board's.
#include "board/makemove.h"
#include "board/movegen.h"
#include "board/perft.h"
#include "io/format.h"
#include "platform/platform.h"
#include "uci/tokenizer.h"
#include "uci/uci.h"

namespace tarq {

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

char* perftCommand(const char* p, char* end) {
  skipBlanks(p);
  uint32_t depth = uint32_t(parseInteger(p));
  if (depth < 1 || depth > 10) return appendNewline(echoWord(p, 8, appendText("error: bad depth ", end)));
  Board& game = gamePosition();
  reserveStates(game, int(depth));
  setPriorityClass(PRIORITY_REALTIME);
  perftDivide(game, int(depth));
  setPriorityClass(PRIORITY_NORMAL);
  return end;
}

}  // namespace tarq
