// The option values the front end keeps and applies itself: table size,
// page kind and thread count (applied together when next needed) and the
// move notation. The options that configure the search live in
// search/settings.h, the table file path in tt/ttfile.h; setoption writes
// them there.
//
// One process-wide record, written by the command-loop thread (setoption,
// bench) only while no search runs.
#pragma once

#include <cstdint>

namespace tarq {

struct EngineOptions {
  uint32_t hash = 16;
  uint32_t threads = 1;
  bool largePages = false;
  bool reconfigurePending = false;
  bool chess960 = false;
  uint32_t priorityClass = 0;  // the class Priority last set; 0 = none set
};

extern EngineOptions Options;

// Every option back to its default, those kept elsewhere included.
void resetOptions();

}  // namespace tarq
