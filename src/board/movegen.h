// Move generators. Each writes moves of the side to move at `list` and
// returns the position after the last one written; only the move field of
// each ScoredMove is written. Emission order is fixed (the search breaks ties
// in favour of earlier moves). Nothing checks list capacity: MAX_MOVES (224)
// entries suffice for any position.
#pragma once

#include "board/board.h"

namespace tarq {

ScoredMove* generateCaptures(const Board& b, ScoredMove* list);    // not in check
ScoredMove* generateQuiets(const Board& b, ScoredMove* list);      // not in check
ScoredMove* generateQuietChecks(const Board& b, ScoredMove* list); // not in check
ScoredMove* generateEvasions(const Board& b, ScoredMove* list);    // in check
ScoredMove* generateAll(const Board& b, ScoredMove* list);         // not in check
ScoredMove* generateLegal(const Board& b, ScoredMove* list);       // any

// Castling right r of the side to move: no enemy attack on the king's path.
bool isCastlingSafe(const Board& b, int right);

// Reads a move in coordinate notation against the legal moves. Consumes 4 or
// 5 characters of `text` (advancing *consumed if non-null). MOVE_NONE when the
// text is not exactly a legal move's text.
Move parseMove(Board& b, const char* text, int* consumed = nullptr);

}  // namespace tarq
