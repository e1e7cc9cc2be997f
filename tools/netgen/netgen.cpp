// Writes network files that need no training: the stand-in built into the
// engine until a trained network replaces it, and random networks of any
// size for speed measurements and tests.
//
//   g++ -O2 -std=c++20 -Isrc -o /tmp/netgen tools/netgen/netgen.cpp src/nnue/network.cpp
//   /tmp/netgen material src/nnue/nets/default.tqnn
//   /tmp/netgen random 256 1 7 /tmp/random256.tqnn     (hidden, buckets, seed)
//
// Both are deterministic: the same arguments give the same bytes.
//
// The material network counts material and a little piece placement, and
// nothing else. It rests on one identity of the squared activation:
// (c + x)^2 - (c - x)^2 = 4cx. A neuron pair with bias c whose inputs add
// +x and -x, weighted +w and -w at the output, yields a value linear in x
// as long as c + x and c - x stay inside [0, 255]. x is the side's material
// minus the other side's in the perspective's own half, so the other half
// sees -x and takes the opposite output weights.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "nnue/network.h"

namespace {

using tarq::Network;

constexpr int PAIR_BIAS = 128;

// Material in first-layer units (3 per pawn): six pairs weighted 113 turn
// one unit into about 67 engine units, a pawn into about 200.
constexpr int MaterialUnits[6] = {3, 11, 12, 19, 38, 0};
constexpr int MATERIAL_PAIRS = 6, MATERIAL_WEIGHT = 113;
// Placement in finer units, about 10 engine units each.
constexpr int PLACEMENT_WEIGHT = 100;

// From the piece owner's side: square s, rank 0 = own back rank.
int placementUnits(int type, int s) {
  const int file = s & 7, rank = s >> 3;
  const int centre = 3 - std::min(std::abs(2 * file - 7), std::abs(2 * rank - 7)) / 2;  // 0 edge .. 3 centre
  switch (type) {
    case 0: return rank >= 1 && rank <= 6 ? rank - 1 : 0;  // pawns: further is better
    case 1: return 2 * centre - 2;                          // knights shun the rim
    case 2: return centre;
    case 4: return centre / 2;
    default: return 0;
  }
}

void addPair(Network& net, int first, int weight, int (*units)(int type, int s)) {
  const int h = net.hidden;
  net.featureBias[first] = net.featureBias[first + 1] = PAIR_BIAS;
  for (int own = 0; own < 2; ++own)
    for (int type = 0; type < 6; ++type)
      for (int s = 0; s < 64; ++s) {
        // Index from one perspective: own pieces first; the other side's
        // pieces sit on squares seen from the far side.
        const int index = (own ? 0 : 384) + type * 64 + s;
        const int x = own ? units(type, s) : -units(type, s ^ 56);
        net.featureWeights[index * h + first] = int16_t(x);
        net.featureWeights[index * h + first + 1] = int16_t(-x);
      }
  for (int b = 0; b < net.buckets; ++b) {
    int16_t* w = net.outputWeights + size_t(b) * 2 * h;
    w[first] = int16_t(weight);
    w[first + 1] = int16_t(-weight);
    w[h + first] = int16_t(-weight);
    w[h + first + 1] = int16_t(weight);
  }
}

Network materialNetwork() {
  Network net(32, 1);
  int next = 0;
  for (int i = 0; i < MATERIAL_PAIRS; ++i, next += 2)
    addPair(net, next, MATERIAL_WEIGHT, [](int type, int) { return MaterialUnits[type]; });
  addPair(net, next, PLACEMENT_WEIGHT, placementUnits);
  return net;
}

uint64_t splitmix(uint64_t& state) {
  uint64_t z = (state += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

int uniform(uint64_t& state, int lo, int hi) { return lo + int(splitmix(state) % uint64_t(hi - lo + 1)); }

// Weights spread so that accumulators fall on both sides of the clamp.
Network randomNetwork(int hidden, int buckets, uint64_t seed) {
  Network net(hidden, buckets);
  uint64_t s = seed;
  for (size_t i = 0; i < size_t(tarq::NET_INPUTS) * hidden; ++i) net.featureWeights[i] = int16_t(uniform(s, -100, 100));
  for (int i = 0; i < hidden; ++i) net.featureBias[i] = int16_t(uniform(s, -50, 250));
  for (size_t i = 0; i < size_t(buckets) * 2 * hidden; ++i) net.outputWeights[i] = int16_t(uniform(s, -126, 126));
  for (int b = 0; b < buckets; ++b) net.outputBias[b] = uniform(s, -100000, 100000);
  return net;
}

int usage() {
  std::fprintf(stderr, "usage: netgen material OUT | netgen random HIDDEN BUCKETS SEED OUT\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Network net;
  const char* out = nullptr;
  if (argc == 3 && std::strcmp(argv[1], "material") == 0) {
    net = materialNetwork();
    out = argv[2];
  } else if (argc == 6 && std::strcmp(argv[1], "random") == 0) {
    const int hidden = std::atoi(argv[2]), buckets = std::atoi(argv[3]);
    if (hidden < 32 || hidden > tarq::NET_MAX_HIDDEN || hidden % 32 || buckets < 1 || buckets > tarq::NET_MAX_BUCKETS)
      return usage();
    net = randomNetwork(hidden, buckets, std::strtoull(argv[4], nullptr, 10));
    out = argv[5];
  } else {
    return usage();
  }
  const std::vector<uint8_t> bytes = tarq::writeNetwork(net);
  FILE* f = std::fopen(out, "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "netgen: cannot write %s\n", out);
    return 1;
  }
  std::printf("%s: %zu bytes, hidden %d, buckets %d, checksum %016llx\n", out, bytes.size(), net.hidden, net.buckets,
              static_cast<unsigned long long>(tarq::fnv1a64(bytes.data(), bytes.size() - 8)));
  return 0;
}
