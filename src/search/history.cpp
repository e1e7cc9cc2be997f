#include "search/history.h"

#include <cstring>

namespace tarq {

void clearHistory(HistoryBlock& h) { std::memset(&h, 0, sizeof h); }

void clearContinuationHistory(ContinuationHistory* h) {
  std::memset(h, 0, sizeof *h);
  // Plies without a real move score through the sentinel; -1 makes every
  // such continuation score count as negative for the pruning rules.
  PieceToHistory* sentinel = sentinelTable(h);
  for (auto& row : sentinel->entry)
    for (HistoryEntry& e : row) e = -1;
}

}  // namespace tarq
