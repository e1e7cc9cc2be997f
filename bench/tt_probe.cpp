// Cost of a table probe followed by a store, on random keys, for a table that
// fits the caches and one that does not, with and without prefetching the
// next key's cluster first (as the search does before making a move).
#include <chrono>
#include <cstdio>
#include <vector>

#include "tt/tt.h"

using namespace tarq;

namespace {

uint64_t nextKey(uint64_t& s) {
  s ^= s >> 12;
  s ^= s << 25;
  s ^= s >> 27;
  return s * 0x2545F4914F6CDD1Dull;
}

double nsPerOperation(bool prefetchAhead, int rounds) {
  std::vector<uint64_t> keys(1 << 20);
  uint64_t s = 0x9E3779B97F4A7C15ull;
  for (uint64_t& k : keys) k = nextKey(s);
  uint64_t sink = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; r++) {
    for (size_t i = 0; i < keys.size(); i++) {
      if (prefetchAhead) prefetch(keys[(i + 1) & (keys.size() - 1)]);
      const TTProbe p = probe(keys[i]);
      sink += p.found;
      store(p.entry, keys[i], Value(i & 1023), BOUND_LOWER, Depth(i & 31), Move(i & 0xFFF), 0);
    }
  }
  const auto t1 = std::chrono::steady_clock::now();
  if (sink == 1) std::puts("");  // keeps the loop alive
  return std::chrono::duration<double, std::nano>(t1 - t0).count() / (double(rounds) * double(keys.size()));
}

}  // namespace

int main() {
  initTransTable();
  for (uint32_t mb : {1u, 16u, 1024u}) {
    resizeTransTable(mb, false);
    nsPerOperation(false, 1);  // fault the pages in first
    const double plain = nsPerOperation(false, 8);
    const double ahead = nsPerOperation(true, 8);
    std::printf("hash %5u MB: probe+store %.1f ns, with prefetch of the next key %.1f ns\n", mb, plain, ahead);
  }
  freeTransTable();
  return 0;
}
