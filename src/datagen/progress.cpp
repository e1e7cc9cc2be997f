/*
 * Builds the status text of a datagen run from counters the caller passes in, keeping nothing
 * between calls. The progress line is the counts text with the share done and, once possible, the
 * time left appended.
 */
#include "datagen/progress.h"

#include <algorithm>
#include <cstdio>

namespace tarq {

std::string datagenCounts(uint64_t positions, uint64_t games, uint64_t elapsedMs) {
  return "datagen positions " + std::to_string(positions) + " pps " +
         std::to_string(positions * 1000 / std::max<uint64_t>(elapsedMs, 1)) + " games " + std::to_string(games) +
         " elapsed " + std::to_string(elapsedMs / 1000);
}

std::string datagenProgress(uint64_t positions, uint64_t target, uint64_t games, uint64_t elapsedMs) {
  // Capped at the target, so that target - done below cannot wrap.
  const uint64_t done = std::min(positions, target);
  // Tenths of a percent, rounded down, so that 100.0 means finished.
  const uint64_t tenths = target ? uint64_t(double(done) * 1000.0 / double(target)) : 1000;
  char share[32];
  std::snprintf(share, sizeof share, " percent %llu.%llu", static_cast<unsigned long long>(tenths / 10),
                static_cast<unsigned long long>(tenths % 10));
  std::string line = datagenCounts(positions, games, elapsedMs) + share;
  if (done > 0) {
    // With 250 of 1000 written in 5000 ms: 750 * 5000 / 250 / 1000 = 15 seconds.
    const double left = double(target - done) * double(elapsedMs) / double(done) / 1000.0;
    line += " left " + std::to_string(uint64_t(left + 0.5));
  }
  return line;
}

}  // namespace tarq
