// The TTSave / TTLoad buttons: the table file named by the TTFile option.
// Kept apart from tt.h so that the search's header does not pull in the
// option record; only the command loop includes this.
//
// REQUIRES: command-loop thread, no search running.
#pragma once

#include "tt/tt.h"
#include "uci/options.h"

namespace tarq {

inline void ttSave() { saveTransTable(Options.ttFilePath.c_str()); }

// The load sets Options.hash to the file's size in MB; the table is resized
// at once, so nothing is left pending.
inline void ttLoad() { loadTransTable(Options.ttFilePath.c_str(), Options.hash, Options.largePages); }

}  // namespace tarq
