// What "go" asked for. Filled per "go" by the command loop and copied into
// the search's global Limits by startSearch before any worker runs; the search
// only reads it (except `ponder`, cleared by "ponderhit").
#pragma once

#include <atomic>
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

// The search's copy; written by startSearch only while no search runs.
extern SearchLimits Limits;

// The ponder mark is the one field that changes during a search ("ponderhit"
// clears it on the command-loop thread while search threads read it).
inline bool ponderMarked() { return std::atomic_ref<bool>(Limits.ponder).load(std::memory_order_relaxed); }
inline void clearPonderMark() { std::atomic_ref<bool>(Limits.ponder).store(false, std::memory_order_relaxed); }

}  // namespace tarq
