// Move-ordering statistics, every table of them in one place.
//
// HistoryBlock (one per worker, 36,864 bytes, zeroed by clearHistory):
//   mainHistory[colour][from*64+to]           success of quiet moves
//   captureHistory[piece][to][captured type]  success of captures and
//                                             promotions
//   counterMoves[piece][to]                   the refutation of the move
//                                             that put `piece` on `to`
// ContinuationHistory (one per node group, shared by its workers, 2 MB):
//   [piece][to] PieceToHistory tables, each scoring a later move by its own
//   [piece][to], given that an earlier move of the path put piece on to.
//   Table [8][0] is the sentinel, filled with -1 by clearContinuationHistory
//   and never written during a search; plies without a real move point at it.
//
// Every table has its own limit D: an update by bonus b (clamped to +-D)
// moves an entry towards +-32*D, the more slowly the closer it gets, so no
// entry ever leaves [-32*D, 32*D]. Every limit keeps that range inside 16
// bits, so the entries are int16_t: the tables are read at random on every
// node, and half the bytes is half the cache they take.
//
// Thread safety: HistoryBlock belongs to one worker. ContinuationHistory
// entries are read and written by every worker of the group concurrently,
// each access one relaxed 16-bit atomic; a lost update is accepted.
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

using HistoryEntry = int16_t;
static_assert(32 * MAIN_HISTORY_LIMIT <= INT16_MAX && 32 * CAPTURE_HISTORY_LIMIT <= INT16_MAX &&
                  32 * CONTINUATION_HISTORY_LIMIT <= INT16_MAX,
              "every history range fits its 16-bit entries");

struct PieceToHistory {
  HistoryEntry entry[16][64];
};
using ContinuationHistory = PieceToHistory[16][64];
static_assert(sizeof(ContinuationHistory) == 2097152, "ContinuationHistory is 2 MB");

constexpr Piece SENTINEL_PIECE = 8;  // colour 1, no piece type
inline PieceToHistory* sentinelTable(ContinuationHistory* h) { return &(*h)[SENTINEL_PIECE][0]; }

struct HistoryBlock {
  HistoryEntry mainHistory[2][4096];
  HistoryEntry captureHistory[16][64][8];
  Move counterMoves[16][64];
};
static_assert(sizeof(HistoryBlock) == 36864, "history block is 36,864 bytes");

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
inline void historyUpdate(HistoryEntry& entry, int bonus) {
  entry = HistoryEntry(historyUpdated<Limit>(entry, bonus));
}

inline int32_t continuationRead(const PieceToHistory* t, Piece p, Square s) {
  return std::atomic_ref<HistoryEntry>(const_cast<HistoryEntry&>(t->entry[p][s])).load(std::memory_order_relaxed);
}
inline void continuationUpdate(PieceToHistory* t, Piece p, Square s, int bonus) {
  std::atomic_ref<HistoryEntry> e(t->entry[p][s]);
  e.store(HistoryEntry(historyUpdated<CONTINUATION_HISTORY_LIMIT>(e.load(std::memory_order_relaxed), bonus)),
          std::memory_order_relaxed);
}

// Zeroes the block; zeroes `h` and refills its sentinel with -1.
void clearHistory(HistoryBlock& h);
void clearContinuationHistory(ContinuationHistory* h);

}  // namespace tarq
