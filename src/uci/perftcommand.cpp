// "perft N": the leaf counts of the game position's move tree, one line per
// root move and a totals block; the counting itself is the board's.
#include "board/makemove.h"
#include "board/movegen.h"
#include "board/perft.h"
#include "io/format.h"
#include "platform/platform.h"
#include "uci/options.h"
#include "uci/tokenizer.h"
#include "uci/uci.h"

namespace tarq {

namespace {

// Subtrees below this depth are counted whole (a few milliseconds at most);
// between larger ones the caller is asked whether to stop, often enough to
// stop at once and too rarely to slow the count.
constexpr int ASK_DEPTH = 4;

uint64_t countStoppable(Board& b, int depth, bool (*stopRequested)(), bool& stopped) {
  if (depth < ASK_DEPTH || !stopRequested) return perft(b, depth);
  ScoredMove list[MAX_MOVES];
  ScoredMove* end = generateLegal(b, list);
  uint64_t nodes = 0;
  for (ScoredMove* m = list; m != end && !stopped; ++m) {
    if (stopRequested()) {
      stopped = true;
      break;
    }
    b.st->givesCheck = givesCheck(b, m->move);
    doMove(b, m->move);
    nodes += countStoppable(b, depth - 1, stopRequested, stopped);
    undoMove(b, m->move);
  }
  return nodes;
}

}  // namespace

void perftDivide(Board& b, int depth, bool (*stopRequested)()) {
  uint64_t start = millisecondsNow();
  updateCheckInfo(b);
  ScoredMove list[MAX_MOVES];
  ScoredMove* end = generateLegal(b, list);
  uint64_t total = 0;
  bool stopped = false;
  for (ScoredMove* m = list; m != end; ++m) {
    b.st->givesCheck = givesCheck(b, m->move);
    doMove(b, m->move);
    uint64_t count = depth <= 1 ? 1 : countStoppable(b, depth - 1, stopRequested, stopped);
    total += count;
    undoMove(b, m->move);
    if (stopped) {
      printMessage("info string perft stopped%n");
      return;
    }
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
  const char* number = p;
  const int64_t depth = parseInteger(p);
  if (depth < 1 || depth > 10) {
    // The number as written (a sign, digits), then whatever sticks to it.
    end = appendText("error: bad depth ", end);
    const size_t written = size_t(p - number);
    end = appendBytes(number, written < 24 ? written : 24, end);
    return appendNewline(echoWord(p, 8, end));
  }
  Board& game = gamePosition();
  reserveStates(game, int(depth));
  setPriorityClass(PRIORITY_REALTIME);
  perftDivide(game, int(depth), longCommandInterrupted);
  // Back to what the Priority option chose (normal when it chose nothing).
  setPriorityClass(Options.priorityClass ? Options.priorityClass : uint32_t(PRIORITY_NORMAL));
  return end;
}

}  // namespace tarq
