// The search's view of the evaluation: the static value of the side to move,
// with the contempt word the board points to.
//
// integration: until src/eval provides evaluate(Board&),
// a material-and-square count from the incremental PlyState score stands in,
// so that the search runs and its tests pass on their own.
#pragma once

#include <algorithm>
#include <atomic>

#include "board/board.h"

#if __has_include("eval/evaluate.h")
#include "eval/evaluate.h"
#define TARQ_SEARCH_HAS_EVAL 1
#endif

namespace tarq {

#ifndef TARQ_SEARCH_HAS_EVAL
inline Value evaluate(const Board& b) {
  const Score s = b.st->psqScore + b.contempt->load(std::memory_order_relaxed);
  const int npm = b.st->nonPawnMaterial[WHITE] + b.st->nonPawnMaterial[BLACK];
  const int phase = std::min(npm, 15258) * 128 / 15258;
  const Value v = (mgValue(s) * phase + egValue(s) * (128 - phase)) / 128;
  return (b.sideToMove == WHITE ? v : -v) + 20;
}
#endif

}  // namespace tarq
