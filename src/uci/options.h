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

#include "nnue/evalchoice.h"

namespace tarq {

struct EngineOptions {
  uint32_t hash = 16;
  uint32_t threads = 1;
  bool largePages = false;
  bool reconfigurePending = false;
  bool chess960 = false;
  uint32_t priorityClass = 0;  // the class Priority last set; 0 = none set
  // The ClassicalEval option as set. The evaluation in use (UseClassicalEval)
  // is the hand-written one also while UCI_LimitStrength is on: the strength
  // table was calibrated with it, and the network plays stronger per node.
  bool classicalEval = CLASSICAL_EVAL_DEFAULT;
};

extern EngineOptions Options;

// Whether the hand-written evaluation is the one in use with these options.
inline bool classicalEvalInUse(bool limitStrength) { return Options.classicalEval || limitStrength; }
// Sets UseClassicalEval from the options; a change of evaluation clears the
// table, which keeps static values of the evaluation that stored them.
void applyEvalChoice(bool limitStrength);

// Every option back to its default, those kept elsewhere included.
void resetOptions();

}  // namespace tarq
