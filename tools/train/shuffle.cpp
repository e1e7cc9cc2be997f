/*
 * Works in passes that need no locks. Each chunk first counts how many of its indices fall in each
 * bucket, a serial running sum turns the counts into separate write ranges, and the chunks then
 * replay the same random draws to scatter their indices into those ranges. A last pass shuffles
 * each bucket in place.
 */
#include "shuffle.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "rng.h"

namespace tarq::train {

namespace {

constexpr size_t CHUNK = size_t(1) << 20;
constexpr int BUCKETS = 256;

uint64_t streamSeed(uint64_t seed, uint64_t stream) {
  Rng r(seed ^ (0x9E3779B97F4A7C15ull * (stream + 1)));
  return r.next();
}

// Runs job(i) for i in [0, count) on up to `threads` threads.
template <class Job>
void parallelFor(size_t count, int threads, const Job& job) {
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < count;) job(i);
  };
  std::vector<std::thread> pool;
  for (int t = 1; t < threads && size_t(t) < count; ++t) pool.emplace_back(work);
  work();
  for (std::thread& th : pool) th.join();
}

}  // namespace

void shuffledOrder(size_t n, uint64_t seed, int threads, std::vector<uint32_t>& order) {
  order.resize(n);
  const size_t chunks = (n + CHUNK - 1) / CHUNK;
  std::vector<uint32_t> counts(chunks * BUCKETS, 0);
  auto bucketsOf = [&](size_t c, auto&& visit) {
    // Reseeded from the chunk number on each call, so the counting pass and the scattering pass
    // draw identical buckets. A different number of draws in either would make writes leave their
    // ranges.
    Rng r(streamSeed(seed, c));
    const size_t end = std::min(n, (c + 1) * CHUNK);
    for (size_t i = c * CHUNK; i < end; ++i) visit(i, int(r.next() >> 56));
  };
  parallelFor(chunks, threads, [&](size_t c) {
    uint32_t* count = &counts[c * BUCKETS];
    bucketsOf(c, [&](size_t, int b) { ++count[b]; });
  });

  // Bucket b's indices, chunk by chunk, start at offset[c][b].
  std::vector<size_t> offset(chunks * BUCKETS), bucketStart(BUCKETS + 1, 0);
  size_t at = 0;
  for (int b = 0; b < BUCKETS; ++b) {
    bucketStart[size_t(b)] = at;
    for (size_t c = 0; c < chunks; ++c) {
      offset[c * BUCKETS + size_t(b)] = at;
      at += counts[c * BUCKETS + size_t(b)];
    }
  }
  bucketStart[BUCKETS] = at;
  parallelFor(chunks, threads, [&](size_t c) {
    size_t* off = &offset[c * BUCKETS];
    bucketsOf(c, [&](size_t i, int b) { order[off[b]++] = uint32_t(i); });
  });

  parallelFor(BUCKETS, threads, [&](size_t b) {
    // The inverted seed keeps these streams apart from the chunk streams, which use the same small
    // numbers.
    Rng r(streamSeed(~seed, b));
    uint32_t* first = order.data() + bucketStart[b];
    for (size_t i = bucketStart[b + 1] - bucketStart[b]; i > 1; --i) std::swap(first[i - 1], first[r.below(i)]);
  });
}

}  // namespace tarq::train
