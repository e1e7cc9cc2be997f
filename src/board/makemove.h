// Making and unmaking moves. Strictly last-in first-out; keys, scores and
// check information are maintained incrementally.
#pragma once

#include "board/board.h"

namespace tarq {

// The move must be pseudo-legal.
bool givesCheck(const Board& b, Move m);

// REQUIRES: m legal; b.st->givesCheck == givesCheck(b, m); room for one more
// PlyState above the current one.
void doMove(Board& b, Move m);
void undoMove(Board& b, Move m);

// Passes the move. Undo with undoNullMove. The caller prefetches the
// transposition table for the new key if it wants.
void doNullMove(Board& b);
void undoNullMove(Board& b);

}  // namespace tarq
