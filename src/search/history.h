// Move-ordering statistics.
//
// HistoryBlock (one per worker, 69,632 bytes, zeroed by clearAll):
//   quiet[colour][from*64+to]          success of quiet moves
//   capture[piece][to][captured type]  success of captures and promotions
//   counter[piece][to]                 the refutation of the move that put
//                                      `piece` on `to`
// SequenceHistory (one per node group, shared by its workers, 4 MB):
//   [piece][to] sub-tables, each scoring a later move by its own
//   [piece][to], given that an earlier move of the path put piece on to.
//   Sub-table [8][0] is the sentinel, filled with -1 by clearAll and never
//   written during a search; plies without a real move point at it.
//
// Thread safety: HistoryBlock belongs to one worker. SequenceHistory entries
// are read and written by every worker of the group concurrently, each
// access one relaxed 32-bit atomic; a lost update is accepted.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "board/types.h"

namespace tarq {

struct SequenceSubTable {
  int32_t entry[16][64];
};
using SequenceHistory = SequenceSubTable[16][64];
static_assert(sizeof(SequenceHistory) == 4194304, "SequenceHistory is 4 MB");

constexpr Piece SENTINEL_PIECE = 8;  // colour 1, no piece type
inline SequenceSubTable* sentinelTable(SequenceHistory* h) { return &(*h)[SENTINEL_PIECE][0]; }

struct HistoryBlock {
  int32_t quiet[2][4096];
  int32_t capture[16][64][8];
  Move counter[16][64];
};
static_assert(sizeof(HistoryBlock) == 69632, "history block is 69,632 bytes");

constexpr int QUIET_HISTORY_DIVISOR = 324;     // also capture history
constexpr int SEQUENCE_HISTORY_DIVISOR = 936;

constexpr int historyBonus(int d) { return d * d + 2 * d - 2; }

// Moves entry towards +-32*D; the subtraction damps it the closer it gets.
constexpr int32_t historyUpdated(int32_t entry, int b, int D) {
  return entry + 32 * b - entry * (b < 0 ? -b : b) / D;
}
inline void historyUpdate(int32_t& entry, int b, int D) { entry = historyUpdated(entry, b, D); }

inline int32_t sequenceRead(const SequenceSubTable* t, Piece p, Square s) {
  return std::atomic_ref<int32_t>(const_cast<int32_t&>(t->entry[p][s])).load(std::memory_order_relaxed);
}
inline void sequenceUpdate(SequenceSubTable* t, Piece p, Square s, int b) {
  std::atomic_ref<int32_t> e(t->entry[p][s]);
  e.store(historyUpdated(e.load(std::memory_order_relaxed), b, SEQUENCE_HISTORY_DIVISOR),
          std::memory_order_relaxed);
}

// Zeroes the block; zeroes `seq` and refills its sentinel with -1.
void clearHistory(HistoryBlock& h);
void clearSequenceHistory(SequenceHistory* seq);

}  // namespace tarq
