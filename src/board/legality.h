// Legality tests and static exchange evaluation on the current position.
#pragma once

#include "board/board.h"

namespace tarq {

// Any 32-bit value may be passed (table moves, killers from other positions).
// En passant and promotions are tested completely (pins included), so for
// them pseudo-legal already means legal; other moves still need isLegal.
bool isPseudoLegal(const Board& b, Move m);
// REQUIRES: m pseudo-legal.
bool isLegal(const Board& b, Move m);
// True if the static exchange value of m is at least threshold.
bool seeGe(const Board& b, Move m, Value threshold);

}  // namespace tarq
