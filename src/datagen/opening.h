// Openings for self-play: a few uniformly random legal plies from a set-up
// position, drawn from a per-thread generator so that a run is fixed by its
// seed and thread count.
#pragma once

#include <cstdint>

#include "board/board.h"

namespace tarq {

// SplitMix64: tiny, fast, and every seed (0 included) gives a good stream.
class Rng {
 public:
  explicit Rng(uint64_t seed) : state(seed) {}
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, n) up to a bias of n / 2^64, far below anything measurable.
  uint32_t below(uint32_t n) { return uint32_t((unsigned __int128)next() * n >> 64); }

 private:
  uint64_t state;
};

// The stream of thread t of a run with the given seed.
uint64_t threadSeed(uint64_t seed, uint32_t thread);

// As the game plays a move: room for it, its check flag, the game ply.
// REQUIRES: m legal.
void playMove(Board& b, Move m);

// Sets up `fen` and plays `randomPlies` uniformly random legal moves from it.
// An opening that ends the game (mate, stalemate, a drawn rule) is drawn
// again, up to a few times. False when the FEN is refused or no playable
// opening was found.
bool setUpOpening(Board& b, const char* fen, int randomPlies, Rng& rng);

}  // namespace tarq
