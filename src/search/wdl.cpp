#include "search/wdl.h"

#include <algorithm>
#include <cmath>

#include "board/board.h"

namespace tarq {

namespace {

// P(win) = 1 / (1 + exp(-(s - a) / b)), P(loss) the same for -s, with s the
// score in centipawns as "score cp" prints it and a, b cubics in
// x = material / 78 (coefficients of x^0..x^3).
//
// Fitted by tools/wdl/fit_wdl.py (maximum likelihood over every scored
// position) to 1800 self-play games of Tarq with its built-in network
// (generation 7) against itself at 30000 nodes a move, one thread, 16 MB
// hash, from 900 random balanced openings (both colours each), resigned at
// 10 pawns for 4 moves both ways, the engine with 3-5-piece tables:
// 236038 positions.
// The model fitted to generation 6's games scored -0.5372 a position on
// them, this one -0.5311.
constexpr double WDL_A[4] = {277.444, -551.204, 665.484, -306.274};
constexpr double WDL_B[4] = {10.764, 217.624, -273.143, 146.649};

double cubic(const double* c, double x) { return ((c[3] * x + c[2]) * x + c[1]) * x + c[0]; }

double logistic(double z) { return 1.0 / (1.0 + std::exp(-z)); }

}  // namespace

int wdlMaterial(const Board& b) {
  return popcount(b.byType(PAWN)) + 3 * popcount(b.byType(KNIGHT) | b.byType(BISHOP)) +
         5 * popcount(b.byType(ROOK)) + 9 * popcount(b.byType(QUEEN));
}

WdlPerMille wdlFromScore(Value v, int material) {
  if (v >= VALUE_MATE_IN_MAX_PLY) return {1000, 0, 0};
  if (v <= -VALUE_MATE_IN_MAX_PLY) return {0, 0, 1000};
  // Outside the range the games covered the cubics are not to be trusted.
  const double x = std::clamp(material, 4, 78) / 78.0;
  const double a = std::max(cubic(WDL_A, x), 0.0);
  const double b = std::max(cubic(WDL_B, x), 1.0);
  const double s = v * 100.0 / PAWN_VALUE_EG;
  int win = int(std::lround(1000.0 * logistic((s - a) / b)));
  int loss = int(std::lround(1000.0 * logistic((-s - a) / b)));
  // With a near zero both chances can round past 1000 together.
  if (win + loss > 1000) {
    if (win > loss)
      win = 1000 - loss;
    else
      loss = 1000 - win;
  }
  return {win, 1000 - win - loss, loss};
}

WdlPerMille wdlFromTablebase(Value v) {
  if (v >= VALUE_MATE_IN_MAX_PLY) return {1000, 0, 0};
  if (v <= -VALUE_MATE_IN_MAX_PLY) return {0, 0, 1000};
  return {0, 1000, 0};
}

}  // namespace tarq
