// Move-ordering statistics, every table of them in one place.
//
// HistoryBlock (one per worker, 69,632 bytes, zeroed by clearHistory):
//   mainHistory[colour][from*64+to]           success of quiet moves
//   captureHistory[piece][to][captured type]  success of captures and
//                                             promotions
//   counterMoves[piece][to]                   the refutation of the move
//                                             that put `piece` on `to`
// ContinuationHistory (one per node group, shared by its workers, 4 MB):
//   [piece][to] PieceToHistory tables, each scoring a later move by its own
//   [piece][to], given that an earlier move of the path put piece on to.
//   Table [8][0] is the sentinel, filled with -1 by clearContinuationHistory
//   and never written during a search; plies without a real move point at it.
//
// Every table has its own limit D: an update by bonus b (clamped to +-D)
// moves an entry towards +-32*D, the more slowly the closer it gets, so no
// entry ever leaves [-32*D, 32*D].
//
// Thread safety: HistoryBlock belongs to one worker. ContinuationHistory
// entries are read and written by every worker of the group concurrently,
// each access one relaxed 32-bit atomic; a lost update is accepted.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "board/types.h"
#include "search/tunables.h"

namespace tarq {

constexpr int MAIN_HISTORY_LIMIT = 324;
constexpr int CAPTURE_HISTORY_LIMIT = 324;
constexpr int CONTINUATION_HISTORY_LIMIT = 936;

struct PieceToHistory {
  int32_t entry[16][64];
};
using ContinuationHistory = PieceToHistory[16][64];
static_assert(sizeof(ContinuationHistory) == 4194304, "ContinuationHistory is 4 MB");

constexpr Piece SENTINEL_PIECE = 8;  // colour 1, no piece type
inline PieceToHistory* sentinelTable(ContinuationHistory* h) { return &(*h)[SENTINEL_PIECE][0]; }

struct HistoryBlock {
  int32_t mainHistory[2][4096];
  int32_t captureHistory[16][64][8];
  Move counterMoves[16][64];
};
static_assert(sizeof(HistoryBlock) == 69632, "history block is 69,632 bytes");

// The reward of a move that was best at `depth`; the move tried before it
// and refuted gets its negative.
TARQ_TUNED_CONSTEXPR int historyBonus(int d) {
  return (HISTORY_BONUS_QUAD * d * d + HISTORY_BONUS_LINEAR * d - HISTORY_BONUS_OFFSET) / 8;
}

template <int Limit>
constexpr int32_t historyUpdated(int32_t entry, int bonus) {
  const int b = std::clamp(bonus, -Limit, Limit);
  return entry + 32 * b - entry * (b < 0 ? -b : b) / Limit;
}
template <int Limit>
inline void historyUpdate(int32_t& entry, int bonus) {
  entry = historyUpdated<Limit>(entry, bonus);
}

inline int32_t continuationRead(const PieceToHistory* t, Piece p, Square s) {
  return std::atomic_ref<int32_t>(const_cast<int32_t&>(t->entry[p][s])).load(std::memory_order_relaxed);
}
inline void continuationUpdate(PieceToHistory* t, Piece p, Square s, int bonus) {
  std::atomic_ref<int32_t> e(t->entry[p][s]);
  e.store(historyUpdated<CONTINUATION_HISTORY_LIMIT>(e.load(std::memory_order_relaxed), bonus),
          std::memory_order_relaxed);
}

// Zeroes the block; zeroes `h` and refills its sentinel with -1.
void clearHistory(HistoryBlock& h);
void clearContinuationHistory(ContinuationHistory* h);

}  // namespace tarq
