// The order in which an epoch visits the training records: a uniformly
// random permutation of 0..n-1, made on several threads. Each index goes to
// one of 256 buckets at random, then each bucket is shuffled on its own;
// random buckets of random order make every permutation equally likely, and
// a bucket (n/256 indices) shuffles inside the cache where one big
// Fisher-Yates pass would miss it on nearly every swap. The random numbers
// come from fixed-size chunks and per-bucket generators, so the result
// depends on the seed only, not on the thread count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarq::train {

void shuffledOrder(size_t n, uint64_t seed, int threads, std::vector<uint32_t>& order);

}  // namespace tarq::train
