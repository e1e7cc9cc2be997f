// The search's view of the evaluation: the static value of the side to move,
// from the network or from the hand-written evaluation (ClassicalEval), with
// the contempt word the board points to. Both give engine Value units, so
// the search's margins mean the same with either.
//
// With the network, what only the hand-written side knows still applies: a
// recognised endgame's own rule replaces the value, and the material's
// drawing rules scale it as they scale the hand-written endgame half.
#pragma once

#include "board/board.h"
#include "eval/evaluate.h"
#include "nnue/evalchoice.h"
#include "nnue/evaluate.h"

namespace tarq {

// REQUIRES: the board's material and pawn tables (allocateEvalTables); its
// accumulators are optional (without them every value is computed afresh).
Value evaluateWithNetwork(Board& b);

// Brings the network's first layer up to the current position without
// evaluating it. Quiescence calls this before its table probe: the update
// needs nothing from the table, so it runs while the table's line is still
// on its way instead of after it arrives, and the evaluation that follows
// (or the children's) finds it done.
inline void prepareEvaluation(Board& b) {
  if (!UseClassicalEval && ActiveNetwork) prepareAccumulator(b, *ActiveNetwork, *ActiveKernels);
}

// The hand-written evaluation reads the pins, which the search may not have
// computed yet; the network's does not.
inline Value evaluatePosition(Board& b) {
  if (UseClassicalEval || !ActiveNetwork) {
    completeCheckInfo(b);
    return evaluate(b);
  }
  return evaluateWithNetwork(b);
}

}  // namespace tarq
