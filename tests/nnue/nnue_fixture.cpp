/*
 * Builds reproducible inputs for the network tests. A NetBoard brings up the global tables before
 * parsing its FEN, then reserves states and allocates accumulators, and play advances a board by
 * one move. Weights, suite positions and SIMD levels come from free functions.
 */
#include "nnue_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "board/bitboard.h"
#include "board/makemove.h"

namespace tarq::test {

void initTablesOnce() {
  // The static's initialiser runs once per process, and the comma operators fix the order of the
  // three calls.
  static const bool done = (initBitboards(), initGeometry(), initZobrist(), true);
  (void)done;
}

bool sanitized() {
  const char* v = std::getenv("TARQ_SANITIZED");
  // Unset, empty or starting with '0' means off; other text, even "no", means on.
  return v && *v && *v != '0';
}

Network randomNetwork(int hidden, int buckets, uint64_t seed, int kingBuckets) {
  uint64_t state = seed;
  // A SplitMix64 step with both bounds included: next(-100, 100) takes z modulo 201. Reordering
  // the draws below changes the network a seed gives.
  auto next = [&state](int lo, int hi) {
    uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    return lo + int(z % uint64_t(hi - lo + 1));
  };
  Network net(hidden, buckets, kingBuckets);
  const size_t blocks = size_t(kingBuckets > 1 ? kingBuckets : 1);
  for (size_t i = 0; i < blocks * NET_INPUTS * size_t(hidden); ++i) net.featureWeights[i] = int16_t(next(-100, 100));
  // The square's index on the half board, 0..31, spread over the buckets.
  for (int s = 0; s < 64 && kingBuckets; ++s)
    net.kingBucket[s] = uint8_t(((s >> 3) * 4 + std::min(s & 7, 7 - (s & 7))) * kingBuckets / 32);
  for (int i = 0; i < hidden; ++i) net.featureBias[i] = int16_t(next(-50, 250));
  // Wide layers get smaller output weights, so that the output sum's worst
  // case still fits the loader's range proof.
  const int outputLimit =
      int(std::min<int64_t>(NET_MAX_OUTPUT_WEIGHT, INT32_MAX / (int64_t(NET_QA) * NET_QA * 2 * hidden)));
  for (size_t i = 0; i < size_t(buckets) * 2 * size_t(hidden); ++i)
    net.outputWeights[i] = int16_t(next(-outputLimit, outputLimit));
  for (int b = 0; b < buckets; ++b) net.outputBias[b] = next(-100000, 100000);
  return net;
}

std::vector<SuitePosition> perftSuite() {
  std::vector<SuitePosition> out;
  std::ifstream in(std::string(TARQ_SHARED_DIR) + "/testdata/perft.txt");
  std::string line;
  while (std::getline(in, line)) {
    const size_t a = line.find(';');
    if (a == std::string::npos) continue;
    const size_t b = line.find(';', a + 1);
    // Without a second semicolon the field runs to the end of the line.
    const std::string flag = line.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
    std::string fen = line.substr(0, a);
    // For an all-blank FEN npos + 1 wraps to 0, so everything is erased.
    fen.erase(fen.find_last_not_of(' ') + 1);
    out.push_back({fen, flag.find('1') != std::string::npos});
  }
  return out;
}

std::vector<SimdLevel> supportedLevels() {
  std::vector<SimdLevel> out;
  for (SimdLevel l : {SimdLevel::Scalar, SimdLevel::Sse2, SimdLevel::Avx2, SimdLevel::Avx512, SimdLevel::Neon,
                      SimdLevel::Simd128})
    if (simdLevelSupported(l)) out.push_back(l);
  return out;
}

// EXPECT_TRUE does not stop the constructor, so a rejected FEN still gets the accumulators that
// the destructor releases.
NetBoard::NetBoard(const std::string& fen, bool chess960) {
  initTablesOnce();
  EXPECT_TRUE(setPosition(board, fen.c_str(), chess960)) << fen;
  reserveStates(board, 2 * MAX_PLY);
  allocateAccumulators(board);
}

void play(Board& b, Move m) {
  reserveStates(b, 1);
  b.st->givesCheck = givesCheck(b, m);
  doMove(b, m);
}

}  // namespace tarq::test
