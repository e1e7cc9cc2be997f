// What a search is asked: filled per "go" by the command loop (or by whoever
// runs a search session) and copied into the search context before any
// worker runs; the search only reads it (except `ponder`, cleared by
// "ponderhit").
#pragma once

#include <cstdint>

#include "board/types.h"

namespace tarq {

struct SearchLimits {
  uint64_t nodes = 0;        // 0 = none
  uint64_t startTime = 0;    // millisecond clock when "go" was read
  int32_t time[2] = {0, 0};  // remaining clock, white then black
  int32_t inc[2] = {0, 0};
  int32_t movesToGo = 0;
  int32_t depth = 0;
  int32_t moveTime = 0;
  int32_t mate = 0;
  bool infinite = false;
  bool ponder = false;
  bool useTimeControl = false;
  uint32_t searchMovesCount = 0;
  uint16_t searchMoves[MAX_MOVES] = {};
};

}  // namespace tarq
