#include "search/history.h"

#include <cstring>

#include "search/rootmove.h"

namespace tarq {

void clearHistory(HistoryBlock& h) { std::memset(&h, 0, sizeof h); }

void clearSequenceHistory(SequenceHistory* seq) {
  std::memset(seq, 0, sizeof *seq);
  // Plies without a real move score through the sentinel; -1 makes every
  // such sequence score count as negative for the pruning rules.
  SequenceSubTable* sentinel = sentinelTable(seq);
  for (auto& row : sentinel->entry)
    for (int32_t& e : row) e = -1;
}

void sortRootMoves(RootMove* first, RootMove* last) {
  for (RootMove* p = first + 1; p < last; ++p) {
    if (!rootMoveBefore(*p, *(p - 1))) continue;
    RootMove tmp = *p;
    RootMove* q = p;
    for (; q != first && rootMoveBefore(tmp, *(q - 1)); --q) *q = *(q - 1);
    *q = tmp;
  }
}

}  // namespace tarq
