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

inline Value evaluatePosition(Board& b) {
  if (UseClassicalEval || !ActiveNetwork) return evaluate(b);
  return evaluateWithNetwork(b);
}

}  // namespace tarq
