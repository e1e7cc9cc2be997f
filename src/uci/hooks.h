// The command loop's calls into subsystems that live elsewhere (thread
// pool, transposition table, tablebases, book, bench). Each hook has a safe
// do-nothing default in hooks.cpp so that the front end builds and runs on
// its own; the real subsystems are wired in there and nowhere else.
//
// All hooks are called on the command-loop thread only.
#pragma once

#include <cstdint>

#include "board/board.h"
#include "search/limits.h"

namespace tarq {

// ---- search control (worker 0) ----
// Waits for any previous search, copies the limits and starts worker 0.
void hookStartSearch(const Board& game, const SearchLimits& limits);
bool hookIsSearching();  // worker 0 searches
void hookStop();         // raises the stop flag, interrupts a search waiting for it
void hookWaitIdle();     // returns when worker 0 is idle
// "ponderhit": ends a search that has finished and waits only for it;
// otherwise drops the ponder mark, stops a book move, runs the time check.
void hookPonderHit();

// ---- tables and workers ----
void hookApplyReconfiguration();  // resize TT to Hash/LargePages, then set the thread count
void hookClearAll();              // TT and every worker's ordering tables
void hookResetBookMisses();
void hookNodeAffinity(const char* text);  // text up to the line end; rebuilds the pool
void hookSyzygyPath(const char* path);    // null: no tablebases
void hookBookFile(const char* path);      // null: no book
void hookTTFile(const char* path);        // the TTFile option, stored as given
void hookEvalFile(const char* path);      // null: the built-in network
void hookTTSave();
void hookTTLoad();

// ---- commands owned elsewhere ----
// `cursor` stands after the command word; the line ends below 0x20.
void hookBench(const char* cursor, Board& game);
void hookBookProbe(const Board& game, int depth);
// "eval": writes its answer at `end`, returns the new end.
char* hookEval(const Board& game, char* end);
void hookDatagen(const char* cursor, bool (*stopRequested)());

}  // namespace tarq
