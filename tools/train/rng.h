// The trainer's random numbers: one small generator with a fixed algorithm,
// so that a seed gives the same net, order and split on every machine.
#pragma once

#include <cstdint>

namespace tarq::train {

class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}

  // splitmix64
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  // In [0, n), n > 0, without the bias of a plain modulo (Lemire's method:
  // the division is only needed in the rare rejection zone).
  uint64_t below(uint64_t n) {
    unsigned __int128 m = (unsigned __int128)next() * n;
    if (uint64_t(m) < n) {
      const uint64_t threshold = -n % n;
      while (uint64_t(m) < threshold) m = (unsigned __int128)next() * n;
    }
    return uint64_t(m >> 64);
  }

  // In [0, 1).
  float uniform() { return float(next() >> 40) * (1.0f / 16777216.0f); }
  double uniformDouble() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }

 private:
  uint64_t state_;
};

}  // namespace tarq::train
