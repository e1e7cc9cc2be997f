// The search's own record of each ply of the path it searches, beside the
// board's state records (which hold only what the position needs).
//
// A worker owns one array of them: STACK_BELOW_ROOT spare records before the
// root's, so that every look-back (up to five plies) from the root lands in
// a cleared record, and room after it for every ply down to MAX_PLY plus the
// few records a node writes ahead of itself (its child's and grandchild's).
// A node at record ss reads ss - k for the moves that led to it and writes
// ss + 1 and ss + 2 for its descendants.
#pragma once

#include <cstdint>

#include "board/types.h"
#include "search/history.h"

namespace tarq {

struct StackEntry {
  Move* pv;                                // where a PV node writes its line; null: none wanted
  PieceToHistory* continuationHistory;     // of the move made here; the sentinel when none
  Move currentMove;
  Move excludedMove;                       // the singular verification's, else MOVE_NONE
  Move killers[2];
  int32_t moveCount;
  Value staticEval;
  int32_t statScore;                       // history score of the move made here
  int32_t ply;
  int32_t doubleExtensions;                // on the path up to the move made here
};

constexpr int STACK_BELOW_ROOT = 7;
constexpr int STACK_ENTRIES = STACK_BELOW_ROOT + MAX_PLY + 4;

// The record `root` and the spare ones before it, and the two after it, as
// a new search finds them.
void clearStack(StackEntry* root, PieceToHistory* sentinel);

}  // namespace tarq
