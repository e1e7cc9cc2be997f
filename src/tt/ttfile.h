// The TTSave / TTLoad buttons and the TTFile path they use, which setoption
// hands down here. Kept apart from tt.h: only the command loop needs it.
//
// REQUIRES: command-loop thread, no search running.
#pragma once

#include <cstdint>
#include <string>

#include "tt/tt.h"

namespace tarq {

// Stored as given; "<empty>" names no file.
inline std::string TableFilePath = "<empty>";

inline void ttSave() { saveTransTable(TableFilePath.c_str()); }

// The load sets hashMb (the Hash option) to the file's size in MB; the table
// is resized at once, so nothing is left pending.
inline void ttLoad(uint32_t& hashMb, bool largePages) { loadTransTable(TableFilePath.c_str(), hashMb, largePages); }

}  // namespace tarq
