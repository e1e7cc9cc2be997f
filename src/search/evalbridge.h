// The search's view of the evaluation: the static value of the side to move
// and the shared contempt word.
//
// integration: until src/eval provides evaluate(Board&) and contemptScore,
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

#ifdef TARQ_SEARCH_HAS_EVAL
inline void storeContempt(Score s) { contemptScore.store(s, std::memory_order_relaxed); }
#else
inline std::atomic<Score> fallbackContempt{0};
inline void storeContempt(Score s) { fallbackContempt.store(s, std::memory_order_relaxed); }
inline Value evaluate(const Board& b) {
  const Score s = b.st->psqScore + fallbackContempt.load(std::memory_order_relaxed);
  const int npm = b.st->nonPawnMaterial[WHITE] + b.st->nonPawnMaterial[BLACK];
  const int phase = std::min(npm, 15258) * 128 / 15258;
  const Value v = (mgValue(s) * phase + egValue(s) * (128 - phase)) / 128;
  return (b.sideToMove == WHITE ? v : -v) + 20;
}
#endif

}  // namespace tarq
