#include "datagen/opening.h"

#include "board/legality.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "datagen/gameend.h"
#include "platform/require.h"

namespace tarq {

namespace {

// Openings drawn again when the random moves end the game at once.
constexpr int OPENING_ATTEMPTS = 16;

}  // namespace

uint64_t threadSeed(uint64_t seed, uint32_t thread) {
  // Two rounds of the generator's own mixing keep neighbouring seeds and
  // neighbouring threads far apart.
  Rng mix(seed ^ (uint64_t(thread) * 0xD1B54A32D192ED03ull));
  mix.next();
  return mix.next();
}

void playMove(Board& b, Move m) {
  TARQ_REQUIRE(isPseudoLegal(b, m) && isLegal(b, m));
  reserveStates(b, 2);
  b.st->givesCheck = givesCheck(b, m);
  doMove(b, m);
  ++b.gamePly;
}

bool setUpOpening(Board& b, const char* fen, int randomPlies, Rng& rng) {
  ScoredMove moves[MAX_MOVES];
  for (int attempt = 0; attempt < OPENING_ATTEMPTS; attempt++) {
    if (!setPosition(b, fen, false)) return false;
    bool stuck = false;
    for (int ply = 0; ply < randomPlies && !stuck; ply++) {
      const ScoredMove* end = generateLegal(b, moves);
      const uint32_t count = uint32_t(end - moves);
      if (count == 0) stuck = true;
      else playMove(b, moves[rng.below(count)].move);
    }
    if (!stuck && ruleVerdict(b).end == GameEnd::NONE) return true;
  }
  return false;
}

}  // namespace tarq
