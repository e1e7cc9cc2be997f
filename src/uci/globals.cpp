#include "search/settings.h"
#include "uci/hooks.h"
#include "uci/options.h"

namespace tarq {

EngineOptions Options;

void resetOptions() {
  Options = EngineOptions();
  EngineSettings = SearchSettings();
  hookTTFile("<empty>");
}

}  // namespace tarq
