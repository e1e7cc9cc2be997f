// The fuzz targets exercise the front end and the board alone: every
// subsystem hook does nothing, whatever the engine's own hooks are wired to.
#include "uci/hooks.h"

namespace tarq {

void hookStartSearch(const Board&, const SearchLimits&) {}
bool hookIsSearching() { return false; }
void hookStop() {}
void hookWaitIdle() {}
void hookPonderHit() {}
void hookApplyReconfiguration() {}
void hookClearAll() {}
void hookResetBookMisses() {}
void hookNodeAffinity(const char*) {}
void hookSyzygyPath(const char*) {}
void hookBookFile(const char*) {}
void hookTTFile(const char*) {}
void hookEvalFile(const char*) {}
void hookTTSave() {}
void hookTTLoad() {}
void hookBench(const char*, Board&) {}
void hookBookProbe(const Board&, int) {}
char* hookEval(const Board&, char* end) { return end; }
void hookDatagen(const char*, bool (*)()) {}

}  // namespace tarq
