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
// In check. With one checker, en passant is included when it takes the
// checking pawn or lands between king and checker (the latter only happens in
// set-up positions).
ScoredMove* generateEvasions(const Board& b, ScoredMove* list);
ScoredMove* generateAll(const Board& b, ScoredMove* list);         // not in check
// Legal moves only. Illegal entries are overwritten by the list's last entry,
// so the order is the generation order only up to the first removal.
ScoredMove* generateLegal(const Board& b, ScoredMove* list);

// Castling right r of the side to move: no enemy attack on the king's path.
bool isCastlingSafe(const Board& b, int right);

// Reads a move in coordinate notation against the legal moves (castling in
// the notation of b.chess960). Sets *consumed (if non-null) to the characters
// taken: 4, or 5 when a fifth non-blank follows; fewer only at the end of the
// text. MOVE_NONE when the text is not exactly a legal move's text.
// Recomputes the check information of the current record first.
Move parseMove(Board& b, const char* text, int* consumed = nullptr);

}  // namespace tarq
