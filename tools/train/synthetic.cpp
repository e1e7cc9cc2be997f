/*
 * Makes records one after another from a single seeded generator: piece count, placements, score
 * noise, result, side to move. Each draw shifts all later ones, so adding or reordering a draw
 * changes the data a seed gives, while a larger count only appends records.
 */
#include "synthetic.h"

#include <cmath>

#include "rng.h"

namespace tarq::train {

std::vector<Record> syntheticRecords(size_t count, const SyntheticOptions& o) {
  static const int VALUE[6] = {240, 780, 820, 1280, 2500, 0};
  Rng rng(o.seed);
  std::vector<Record> out;
  out.reserve(count);
  PlacedPiece pieces[MAX_PIECES];
  while (out.size() < count) {
    const int n = o.minPieces + int(rng.below(uint64_t(o.maxPieces - o.minPieces + 1)));
    uint64_t used = 0;
    int placed = 0, score = 0;
    auto place = [&](int code, bool pawn) {
      for (;;) {
        const int sq = pawn ? 8 + int(rng.below(48)) : int(rng.below(64));
        if (used >> sq & 1) continue;
        used |= uint64_t(1) << sq;
        pieces[placed++] = {sq, code};
        // Pawns count more the further they have come.
        const int type = code & 7, white = code < 8;
        // A white pawn on e4 has rank index 3 and gets (3 - 1) * 12 = 24; a black pawn on e5 has 4
        // and gets (6 - 4) * 12 = 24.
        const int advance = type == 0 ? (white ? (sq >> 3) - 1 : 6 - (sq >> 3)) * 12 : 0;
        score += (white ? 1 : -1) * (VALUE[type] + advance);
        return;
      }
    };
    place(5, false);
    place(13, false);
    while (placed < n) {
      const int type = int(rng.below(5));
      place(int(rng.below(2)) * 8 + type, type == 0);
    }
    score += int(rng.below(81)) - 40;
    const double pWin = 1.0 / (1.0 + std::exp(-double(score) / o.k));
    const double u = rng.uniformDouble();
    int result;
    if (o.draws) {
      // A draw band around even chances, so that the mean result still is pWin.
      const double drawBand = 0.3 * std::min(pWin, 1.0 - pWin) * 2.0;
      // At pWin 0.5 the band is 0.3: win below 0.35, draw below 0.65, so the mean is 0.35 + 0.15 =
      // 0.5.
      result = u < pWin - drawBand / 2 ? 2 : u < pWin + drawBand / 2 ? 1 : 0;
    } else {
      result = u < pWin ? 2 : 0;
    }
    const int stm = int(rng.below(2));
    out.push_back(packRecord(pieces, placed, stm, score, result));
  }
  return out;
}

}  // namespace tarq::train
