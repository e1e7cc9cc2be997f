// Endgame tablebases: discovery of ".rtbw"/".rtbz" files in the directories
// of "SyzygyPath", lazy mapping, decoding and probing.
//
// Stores: a registry of the material combinations whose WDL file exists
// (keyed by material key), the WDL files mapped so far (they stay mapped
// until the next initTablebases), and a 64-slot most-recently-used cache of
// DTZ files. Table files are read only through read-only mappings; a file
// that is missing, truncated or inconsistent makes its probes fail with a
// message ("Could not find ...", "Corrupted table.") and the table is
// dropped; it never causes a read outside the file.
//
// Thread safety:
// - initTablebases, printTablebaseCounts, setTablebasePath: command-loop
//   thread, no search running.
// - probeWdl: any number of search threads at once (the first probe of a
//   table maps it under one lock).
// - probeDtz, rootProbe, rootProbeWdl: one thread at a time
//   (the main thread at "go", before the helpers run); they use the DTZ cache
//   without a lock.
//
// Board requirements of every probe: the board belongs to the caller's
// thread, is left exactly as it was found, and has room for
// TB_STATE_ROOM PlyStates above the current one (the capture recursion of a
// six-piece position goes at most four captures and four promotions deep;
// the DTZ and root probes add three plies; the root functions reserve the
// room themselves). Move lists are written
// into `moves` when given (TB_MOVE_ROOM entries of free space, e.g. the
// worker's move buffer where the current ply's list would start); without
// it a per-thread scratch area is used. Nothing is allocated on the heap
// except when a table file is first mapped.
#pragma once

#include <cstdint>

#include "board/board.h"

namespace tarq {

constexpr int TB_STATE_ROOM = 16;
constexpr int TB_MOVE_ROOM = 24 * MAX_MOVES;

// ---- registry ----

// Releases everything loaded and registers the tables found along `path`
// (directories separated by ';'). Null or "" means no tablebases. Prints
// nothing; the "SyzygyPath" option follows it with printTablebaseCounts.
// REQUIRES: Zobrist keys initialised (initZobrist) when a path is given.
void initTablebases(const char* path);
// "info string found N tablebases in \"dir\"" per directory, then the total.
void printTablebaseCounts();
// The whole "SyzygyPath" action: a value beginning with "<empty>" (or null)
// means no path; then the count messages.
void setTablebasePath(const char* value);

// Largest piece count of a registered table (0 when none).
extern int TbMaxPieces;

// Score of the last position given to rootProbe or rootProbeWdl, from the
// tablebases.
extern Value TbRootScore;

// Success codes of the probes: 0 failure (no table, missing or corrupt
// file), 1 success, 2 success with the value from a capture (or en-passant
// capture) being best, -1 (DTZ table level only) wrong side stored.

// WDL of the side to move: -2 loss, -1 loss saved by the 50-move rule,
// 0 draw, 1 win spoiled by the 50-move rule, 2 win. Value 0 on failure.
// Captures (en passant included) and promotions are resolved by a small
// search first; a promotion onto an empty square whose material has no
// usable table is left out rather than failing the probe, because the
// position's own table already accounts for it.
int probeWdl(Board& b, int& success, ScoredMove* moves = nullptr);

// Distance to zeroing in plies, signed like probeWdl; |dtz| > 100 marks a
// result the 50-move rule spoils. Value 0 on failure.
int probeDtz(Board& b, int& success, ScoredMove* moves = nullptr);

// One root move and its tablebase score, for ranking the search's root list
// (search/tbroot.h).
struct TbRootEntry {
  Move move;
  int32_t score;
};

// Rank root moves by DTZ (rootProbe) or WDL (rootProbeWdl): write each
// move's score and keep the moves that preserve the result, compacted to the
// front in their old order; `count` is updated. Set TbRootScore. On failure
// (false) the list's order and count are unchanged (scores may be written).
bool rootProbe(Board& b, TbRootEntry* list, int& count, ScoredMove* moves = nullptr);
bool rootProbeWdl(Board& b, TbRootEntry* list, int& count, ScoredMove* moves = nullptr);

}  // namespace tarq
