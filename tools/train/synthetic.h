// Made-up positions for the speed benchmark and the tests: kings plus a
// random set of other pieces (pawns off the back ranks), a score from a
// simple material count with a little positional noise, and a game result
// drawn so that a white score s wins with probability sigmoid(s / k).
// Not chess games: only something with a pattern a network can learn.
#pragma once

#include <cstdint>
#include <vector>

#include "record.h"

namespace tarq::train {

struct SyntheticOptions {
  uint64_t seed = 1;
  int minPieces = 2;   // kings included
  int maxPieces = 32;
  double k = 400.0;    // scale of the score-to-result law
  bool draws = true;   // some results are draws (else only wins and losses)
};

std::vector<Record> syntheticRecords(size_t count, const SyntheticOptions& options);

}  // namespace tarq::train
