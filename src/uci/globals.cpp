/*
 * Defines the shared option record and resets it together with related settings kept elsewhere.
 */
#include "nnue/evalchoice.h"
#include "search/settings.h"
#include "search/tunables.h"
#include "uci/hooks.h"
#include "uci/options.h"

namespace tarq {

EngineOptions Options;

void resetOptions() {
  // Assigns values only; the table and thread pool keep their current size.
  Options = EngineOptions();
  EngineSettings = SearchSettings();
  hookTTFile("<empty>");
  UseClassicalEval = CLASSICAL_EVAL_DEFAULT;
#ifdef TARQ_TUNING
  resetTunables();
#endif
}

}  // namespace tarq
