/*
 * Reorders root moves in place by shifting whole records, cheapest when nearly sorted.
 */
#include "search/rootmove.h"

namespace tarq {

void sortRootMoves(RootMove* first, RootMove* last) {
  for (RootMove* p = first + 1; p < last; ++p) {
    if (!rootMoveBefore(*p, *(p - 1))) continue;
    // Copied out first, because the shift below overwrites *p.
    RootMove tmp = *p;
    RootMove* q = p;
    for (; q != first && rootMoveBefore(tmp, *(q - 1)); --q) *q = *(q - 1);
    *q = tmp;
  }
}

}  // namespace tarq
