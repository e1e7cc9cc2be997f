// Playing strength for people (UCI_LimitStrength, UCI_Elo): a search held to
// a node budget that grows with the Elo asked for, over several lines, and
// a move drawn among those lines with chances that fall off with how much
// worse each line scores. Weaker settings search less and draw more freely.
// The move played is always one of the searched legal root moves, and the
// clock still ends the search whenever it would have ended anyway.
//
// The numbers come from games at 10 s + 0.1 s against engines of known
// strength (see the calibration table in the README).
#pragma once

#include <cstdint>

#include "board/types.h"

namespace tarq {

struct RootMove;

constexpr int STRENGTH_ELO_MIN = 1300;
constexpr int STRENGTH_ELO_MAX = 2850;
constexpr int STRENGTH_ELO_DEFAULT = 1500;

struct StrengthPlan {
  uint64_t nodes;   // node budget of one search (all threads together)
  int lines;        // root lines searched and drawn from
  int temperature;  // centipawns: a line this much worse is e (2.718) times less likely
};

// The plan for an Elo (clamped to the advertised range).
StrengthPlan strengthPlan(int elo);

// Index of the line to play among the first `count` root moves, whose values
// are given in `values` (internal units, the best first; -VALUE_INFINITE for
// a line without a value, never chosen unless it is the first). `rng` is the
// caller's generator state, advanced by the draw.
int chooseWeakLine(const Value* values, int count, int temperature, uint64_t& rng);

}  // namespace tarq
