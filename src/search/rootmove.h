// Root moves: one record per legal move of the root position, with the
// scores of the current and previous iteration and the principal variation
// that starts with the move.
//
// A root-move list is an array of MAX_ROOT_MOVES records plus a count, owned
// by one worker (Worker::rootMoves / rootMoveCount). startSearch fills the
// main worker's list (all legal moves in generation order, or the
// "searchmoves" subset) and copies it to every helper after the optional
// tablebase ranking. Code that ranks or filters the list (the tablebase root
// probe) writes `score` and compacts the survivors to the front in their old
// order, adjusting the count; it runs on the command-loop thread before any
// worker searches.
//
// Thread safety: a list is touched only by its worker's thread during a
// search; the main worker reads the helpers' first record only after they
// have finished.
#pragma once

#include <cstdint>

#include "board/types.h"

namespace tarq {

constexpr int MAX_ROOT_MOVES = 224;  // also the largest MultiPV

struct RootMove {
  int32_t previousScore;  // score at the end of the previous iteration
  int32_t score;          // -VALUE_INFINITE: not searched in this iteration
  uint32_t pvSize;        // moves in pv, at least 1
  int32_t selDepth;       // worker's selDepth when score was last set
  Move pv[MAX_PLY];       // pv[0] is the root move itself and never changes
};
static_assert(sizeof(RootMove) == 528, "root-move records are 528 bytes");

inline void initRootMove(RootMove& rm, Move m) {
  rm.previousScore = -VALUE_INFINITE;
  rm.score = -VALUE_INFINITE;
  rm.pvSize = 1;
  rm.selDepth = 0;
  rm.pv[0] = m;
}

// Order of the root list: higher score first, ties by higher previous score.
inline bool rootMoveBefore(const RootMove& a, const RootMove& b) {
  return a.score > b.score || (a.score == b.score && a.previousScore > b.previousScore);
}

// Stable insertion sort of [first, last) by rootMoveBefore. Stability keeps
// the previous iteration's order among equal moves, which keeps the output
// steady.
void sortRootMoves(RootMove* first, RootMove* last);

}  // namespace tarq
