// "eval": the static evaluation of the game position term by term, from
// White's side in pawns. It only reads the position, on a board and tables
// of its own, so it answers at once, also while a search runs (the search
// works on its own copies).
//
// REQUIRES: command-loop thread; the evaluation's tables initialised.
#pragma once

namespace tarq {

struct Board;

// The whole answer at `end`; returns the new end.
char* evalCommand(const Board& game, char* end);

}  // namespace tarq
