// The epoch order: a permutation, the same on any number of threads, and
// without a bias towards keeping indices near their start.
#include <gtest/gtest.h>

#include <algorithm>

#include "shuffle.h"

namespace tarq::train {
namespace {

TEST(Shuffle, APermutationWhateverTheThreadCount) {
  // Sizes around the generator's 2^20-index chunks.
  for (size_t n : {size_t(0), size_t(1), size_t(2), size_t(1000), (size_t(1) << 20) + 5}) {
    std::vector<uint32_t> one, three;
    shuffledOrder(n, 42, 1, one);
    shuffledOrder(n, 42, 3, three);
    EXPECT_EQ(one, three) << n;
    std::vector<uint32_t> sorted = one;
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 0; i < n; ++i) ASSERT_EQ(sorted[i], i) << "n " << n;
  }
  std::vector<uint32_t> a, b;
  shuffledOrder(1000, 1, 2, a);
  shuffledOrder(1000, 2, 2, b);
  EXPECT_NE(a, b);
}

TEST(Shuffle, EveryPlaceEquallyLikely) {
  constexpr int N = 6, TRIALS = 12000;
  int seen[N][N] = {};
  std::vector<uint32_t> order;
  for (int t = 0; t < TRIALS; ++t) {
    shuffledOrder(N, uint64_t(t), 1, order);
    for (int place = 0; place < N; ++place) ++seen[order[size_t(place)]][place];
  }
  // Expected 2000 each; the standard deviation is about 41.
  for (int i = 0; i < N; ++i)
    for (int place = 0; place < N; ++place) EXPECT_NEAR(seen[i][place], TRIALS / N, 200) << i << " at " << place;
}

}  // namespace
}  // namespace tarq::train
