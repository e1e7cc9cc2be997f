/*
 * Resets ten records, from seven below the root to two above it, giving each a null line and the
 * sentinel history.
 */
#include "search/stack.h"

namespace tarq {

void clearStack(StackEntry* root, PieceToHistory* sentinel) {
  for (StackEntry* p = root - STACK_BELOW_ROOT; p <= root + 2; ++p) {
    p->pv = nullptr;
    p->continuationHistory = sentinel;
    p->currentMove = p->excludedMove = p->killers[0] = p->killers[1] = MOVE_NONE;
    p->moveCount = 0;
    p->staticEval = 0;
    p->statScore = 0;
    p->ply = 0;
    p->doubleExtensions = 0;
  }
}

}  // namespace tarq
