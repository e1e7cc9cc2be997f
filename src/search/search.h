// The search: iterative deepening with aspiration windows and multi-PV on
// every worker, principal-variation alpha-beta below it, quiescence at the
// leaves. Only the main worker prints, manages time and picks the result.
//
// Shared during a search: its context (search/context.h: limits, settings,
// flags, clock, contempt word, transposition table) and the
// ContinuationHistory of a node group.
#pragma once

#include <atomic>
#include <cstdint>

#include "board/types.h"
#include "book/book.h"
#include "search/worker.h"

namespace tarq {

// Start-up: builds ReductionTable and FutilityMoveCount. Call once before
// any search.
void initSearch();

// Before a search: zeroes the worker's counters and depths and sets its
// node countdown (the main worker checks the limits early, helpers late).
void resetSearchFields(Worker& w, int32_t countdown);

// Before any worker of the context starts (on the thread that starts the
// search): the start time and budgets, the plan of a weakened search and a
// new table generation. Fixed from then on, so that whoever checks the clock
// ("ponderhit" on the command-loop thread, any worker) reads this search's
// budget, never the previous one's.
void prepareSearch(SearchContext& c, const Board& root);

// The main worker's steps of one "go" of the pool, which starts and stops
// the helpers between them:
//   MainStart s = startMainSearch(w);      // root without moves, book
//   if (s.ended) return;
//   if (s.search) { start the helpers; iterativeDeepening(w); }
//   when pondering or analysing, wait for "stop" or "ponderhit"
//   stop the helpers and wait for them
//   end = finishMainSearch(w, s.book);     // the result
struct MainStart {
  BookProbe book;  // book.move is MOVE_NONE when no book move is played
  bool search;     // the tree search runs (no book move, or pondering on one)
  bool ended;      // nothing left to do: no legal move and the output is off
};
MainStart startMainSearch(Worker& w);
// The closing lines ("bestmove ...") are left in this thread's
// outputBuffer(), from its start to the returned end: the pool prints them in
// the same step that marks the worker idle.
char* finishMainSearch(Worker& w, const BookProbe& book);
// Body of every worker: the iterations on its own root-move list. The main
// worker (index 0) always completes depth 1 before it heeds the stop flag,
// so that its result is a searched move whenever "stop", "ponderhit" or a
// limit comes; helpers stop at once.
void iterativeDeepening(Worker& w);

// The "ponderhit" command: either ends a finished ponder search or lets the
// running one continue on its own clock.
void ponderHit(SearchContext& c);

// Reduction of late moves, [pv][improving][depth][move number], both capped
// at 63. Exposed for tests. Bytes: every value is below 20 (the largest,
// log 63 squared over the smallest divisor a tuner may set, is about 14),
// and the table is read on every move; 8 KB of the nearest cache rather
// than 32.
extern int8_t ReductionTable[2][2][64][64];
extern int32_t FutilityMoveCount[2][16];

// Helper thread with index t >= 1 skips the iteration at rootDepth.
bool helperSkipsDepth(uint32_t t, int rootDepth, int gamePly);

// What the choice of the played move looks at in each thread's result.
struct ThreadResult {
  int completedDepth;
  Value score;  // of the thread's first root move
};
// Index of the thread whose first root move is played. Starting from the
// main thread (0), each later thread in index order replaces the choice so
// far when it completed at least as deep with a strictly higher score.
int chooseBestThread(const ThreadResult* results, int count);

// Mate-aware table values relative to the node.
constexpr Value valueToTable(Value v, int ply) {
  return v == VALUE_NONE ? v : v >= VALUE_MATE_IN_MAX_PLY ? v + ply : v < -VALUE_MATE_IN_MAX_PLY ? v - ply : v;
}
constexpr Value valueFromTable(Value v, int ply) {
  return v == VALUE_NONE ? v : v >= VALUE_MATE_IN_MAX_PLY ? v - ply : v < -VALUE_MATE_IN_MAX_PLY ? v + ply : v;
}

}  // namespace tarq
