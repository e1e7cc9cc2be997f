/*
 * Cuts the root-move list down to the moves the tablebases keep and sets how far the search below
 * may probe. A root with castling rights, too many pieces or several lines is left unfiltered.
 * Otherwise rootProbe is tried first and rootProbeWdl second; the result is the number of moves
 * kept, or 0 when nothing was filtered.
 */
#include "search/tbroot.h"

#include <algorithm>

#include "board/bitboard.h"
#include "tablebase/tablebase.h"

namespace tarq {

namespace {

bool filterRootMoves(Board& b, RootMove* rootMoves, int& count, SearchContext& c, ScoredMove* moves) {
  TbRootEntry list[MAX_ROOT_MOVES];
  const int n = std::min(count, MAX_ROOT_MOVES);
  int kept = n;
  for (int i = 0; i < n; ++i) list[i] = {rootMoves[i].pv[0], 0};

  c.rootInTB = rootProbe(b, list, kept, moves);
  if (c.rootInTB) {
    c.tbCardinality = 0;  // the root ranking already keeps the result
  } else {
    // The failed probe had write access to both the list and kept, so they are rebuilt from the
    // untouched root moves.
    kept = n;
    for (int i = 0; i < n; ++i) list[i] = {rootMoves[i].pv[0], 0};
    c.rootInTB = rootProbeWdl(b, list, kept, moves);
    if (!c.rootInTB) return false;
    if (TbRootScore <= 0) c.tbCardinality = 0;  // probe in the search only to convert a win
  }

  // The survivors keep their order, so one forward pass finds each record.
  int r = 0;
  // Compacts in place: r never falls behind w, so no record is overwritten before it is read. With
  // moves a, b, c and survivors a, c, slot 1 is filled from r = 2.
  for (int w = 0; w < kept; ++w, ++r) {
    while (rootMoves[r].pv[0] != list[w].move) ++r;
    if (r != w) rootMoves[w] = rootMoves[r];
    rootMoves[w].score = list[w].score;
  }
  count = kept;

  c.tbRootScore = TbRootScore;
  if (!c.tbUseRule50) c.tbRootScore = c.tbRootScore > 0 ? 31871 : c.tbRootScore < 0 ? -31871 : 0;
  return true;
}

}  // namespace

int setupTablebaseRoot(Board& b, RootMove* rootMoves, int& count, const TbRootOptions& options,
                       SearchContext& c, ScoredMove* moves) {
  c.tbCardinality = options.probeLimit;
  c.tbProbeDepth = options.probeDepth;
  if (c.tbCardinality > TbMaxPieces) {
    c.tbCardinality = TbMaxPieces;
    c.tbProbeDepth = 0;
  }
  c.tbUseRule50 = options.rule50;
  c.rootInTB = false;
  if (count == 0 || popcount(b.occupied()) > c.tbCardinality || b.st->castlingRights != 0 ||
      options.multiPV != 1)
    return 0;
  return filterRootMoves(b, rootMoves, count, c, moves) ? count : 0;
}

}  // namespace tarq
