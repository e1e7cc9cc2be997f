// Leaf counts of the legal move tree.
#pragma once

#include <cstdint>

#include "board/board.h"

namespace tarq {

// REQUIRES: depth >= 1, room for depth more PlyStates.
uint64_t perft(Board& b, int depth);

}  // namespace tarq
