// What "go" asked for: the search's SearchLimits. `Limits` names the limits
// of the pool's search context (written by startSearch while no search runs).
#pragma once

#include "search/limits.h"

namespace tarq {

extern SearchLimits& Limits;

}  // namespace tarq
