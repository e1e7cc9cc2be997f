// The tablebase step of starting a search: how far the search probes the
// tables inside the tree, and at a root within them the ranking and
// filtering of the root moves by the tables' verdict.
//
// REQUIRES: the thread that prepares the search, before any worker searches
// (the root probes use the prober's unlocked DTZ cache).
#pragma once

#include "board/board.h"
#include "search/context.h"
#include "search/rootmove.h"

namespace tarq {

// The option values the root step reads.
struct TbRootOptions {
  int probeLimit;  // "SyzygyProbeLimit"
  int probeDepth;  // "SyzygyProbeDepth"
  bool rule50;     // "Syzygy50MoveRule"
  int multiPV;     // "MultiPV"
};

// Sets the context's tbCardinality (capped by TbMaxPieces, which also zeroes
// tbProbeDepth), tbProbeDepth, tbUseRule50 and rootInTB, and when the root
// qualifies (moves left, few enough pieces, no castling right, MultiPV 1)
// ranks the root list, DTZ first and WDL as fallback: the moves that keep
// the result stay, compacted to the front in their old order, `count`
// updated; then rootInTB and tbRootScore give the verdict, and tbCardinality
// drops to 0 where probing in the tree can add nothing. Returns the number
// of root moves kept when the ranking succeeded (the main worker's tbHits),
// else 0 (list untouched).
int setupTablebaseRoot(Board& b, RootMove* rootMoves, int& count, const TbRootOptions& options,
                       SearchContext& c, ScoredMove* moves = nullptr);

}  // namespace tarq
