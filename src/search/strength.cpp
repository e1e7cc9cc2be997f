#include "search/strength.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace tarq {

namespace {

uint64_t nextRandom(uint64_t& state) {
  // splitmix64: a full-period sequence from any seed, good enough for a draw.
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

constexpr int STRENGTH_LINES = 4;

// Measured points, Elo ascending: a search of `nodes` nodes over four lines,
// drawn from at `temperature`, scored 40-60% in 100 games at 10 s + 0.1 s
// against a reference engine rated `elo` (README, "Playing strength"). The
// ends are extrapolated: the bottom along the slope of the low rungs, the
// top along that of the strongest. The small temperatures at the bottom
// vary the play among near-equal moves and cost little; from 2250 up the
// weakening is the budget alone.
struct CalibrationPoint {
  int elo;
  uint64_t nodes;
  int temperature;
};
constexpr CalibrationPoint CALIBRATION[] = {
    {1300, 1400, 10},  {1610, 4500, 8},   {1670, 6500, 7},   {1820, 8800, 5},
    {2250, 23000, 0}, {2300, 29000, 0}, {2560, 44000, 0}, {2850, 135000, 0},
};
constexpr int CALIBRATION_POINTS = int(std::size(CALIBRATION));
static_assert(CALIBRATION[0].elo == STRENGTH_ELO_MIN && CALIBRATION[CALIBRATION_POINTS - 1].elo == STRENGTH_ELO_MAX,
              "the advertised range is the calibrated one");

}  // namespace

StrengthPlan strengthPlan(int elo) {
  const int e = std::clamp(elo, STRENGTH_ELO_MIN, STRENGTH_ELO_MAX);
  int i = 1;
  while (i < CALIBRATION_POINTS - 1 && CALIBRATION[i].elo < e) ++i;
  const CalibrationPoint& lo = CALIBRATION[i - 1];
  const CalibrationPoint& hi = CALIBRATION[i];
  const double f = std::clamp(double(e - lo.elo) / (hi.elo - lo.elo), 0.0, 1.0);
  // Strength grows about linearly with the logarithm of the nodes searched.
  const double nodes = std::exp(std::log(double(lo.nodes)) * (1 - f) + std::log(double(hi.nodes)) * f);
  const double temperature = lo.temperature * (1 - f) + hi.temperature * f;
  return {uint64_t(std::llround(nodes)), STRENGTH_LINES, int(std::lround(temperature))};
}

int chooseWeakLine(const Value* values, int count, int temperature, uint64_t& rng) {
  if (count <= 1 || temperature <= 0) return 0;
  // Centipawns as "score cp" prints them; a proven mate stays out of the
  // draw: the best line is a mate (or every other line loses to one), and no
  // one is helped by a random blunder out of it.
  const Value best = values[0];
  if (std::abs(best) >= VALUE_MATE_IN_MAX_PLY) return 0;
  double weights[MAX_MOVES];
  double total = 0;
  int n = 0;
  for (; n < count && n < MAX_MOVES; ++n) {
    const Value v = values[n];
    if (v == -VALUE_INFINITE || v <= -VALUE_MATE_IN_MAX_PLY) {
      weights[n] = 0;
      continue;
    }
    const double worse = double(best - v) * 100.0 / PAWN_VALUE_EG;
    weights[n] = std::exp(-std::max(worse, 0.0) / temperature);
    total += weights[n];
  }
  // 53 random bits as a fraction in [0, 1).
  double r = double(nextRandom(rng) >> 11) * 0x1.0p-53 * total;
  for (int i = 0; i < n; ++i) {
    if (r < weights[i]) return i;
    r -= weights[i];
  }
  return 0;
}

}  // namespace tarq
