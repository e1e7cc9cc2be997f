/*
 * Checks the in-memory transposition table through its global TT: indexing, packing, replacement,
 * ageing, resizing and use by several threads. Most tests follow the path of a search: probe a key
 * to get a slot, store into that slot, then probe again and compare the fields. Because the table
 * is global, the fixture rebuilds it before each test. A probe that hits also renews the entry's
 * generation, so tests that care about age read the entry word directly.
 */
#include "tt/tt.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace tarq {
namespace {

// Every test starts from the start-up table: 16 MB, empty, generation 0.
class TransTableTest : public ::testing::Test {
 protected:
  // Freeing first discards whatever size, contents and generation the previous test left in the
  // global table.
  void SetUp() override {
    freeTransTable();
    initTransTable();
  }
};

// A key whose low half picks cluster 0 and whose top 16 bits are key16.
uint64_t keyInFirstCluster(uint16_t key16, uint16_t salt = 0) {
  // The low 32 bits stay zero, which gives index 0 for any table size. The salt fills bits 32 to
  // 47, which neither choose the cluster nor belong to key16.
  return (uint64_t(key16) << 48) | (uint64_t(salt) << 32);
}

TEST_F(TransTableTest, StartsAtSixteenMegabytesEmpty) {
  // 16 MB divided by 524288 is 32 bytes per cluster, or 32768 clusters per megabyte, the factor
  // used in the resize test.
  EXPECT_EQ(TT.clusterCount, 524288u);
  EXPECT_EQ(TT.largePageBytes, 0u);
  EXPECT_EQ(TT.generation, 0);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(TT.table) % 4096, 0u);
}

TEST_F(TransTableTest, ProbeOfEmptyClusterGivesSlotZeroAndNoValue) {
  const TTProbe p = probe(0x123456789abcdef0ull);
  EXPECT_FALSE(p.found);
  EXPECT_EQ(p.entry, &clusterOf(0x123456789abcdef0ull)->entry[0]);
  EXPECT_EQ(p.data.value, VALUE_NONE);
  EXPECT_EQ(p.data.eval, 0);
  EXPECT_EQ(p.data.move, 0);
  EXPECT_EQ(p.data.depth, 0);
  EXPECT_EQ(p.data.genBound, 0);
}

TEST_F(TransTableTest, IndexUsesLowHalfTimesClusterCount) {
  EXPECT_EQ(clusterOf(0xFFFF000000000000ull), TT.table);
  // The index is (low half * clusterCount) >> 32, which works for counts that are no power of two.
  // With 524288 clusters, 0xFFFFFFFF gives 524287, the last one, and 0x80000000 gives 262144, the
  // middle.
  EXPECT_EQ(clusterOf(0x00000000FFFFFFFFull), TT.table + TT.clusterCount - 1);
  EXPECT_EQ(clusterOf(0x0000000080000000ull), TT.table + TT.clusterCount / 2);
}

TEST_F(TransTableTest, StoreThenProbeFindsEveryField) {
  const uint64_t key = 0xBEEF00001234ABCDull;
  // Moves the generation from 0 to 4. It advances in fours because the two low bits of the same
  // byte hold the bound.
  newSearch();
  TTProbe p = probe(key);
  ASSERT_FALSE(p.found);
  store(p.entry, key, -1234, BOUND_LOWER, 17, makeMove(12, 28), 56);
  p = probe(key);
  ASSERT_TRUE(p.found);
  EXPECT_EQ(p.data.value, -1234);
  EXPECT_EQ(p.data.eval, 56);
  EXPECT_EQ(p.data.depth, 17);
  EXPECT_EQ(p.data.move, makeMove(12, 28));
  EXPECT_EQ(p.data.bound(), BOUND_LOWER);
  EXPECT_EQ(p.data.generation(), 4);
  EXPECT_EQ(TT.table[0].unused, 0);
}

TEST_F(TransTableTest, NegativeDepthsAndValuesSurvivePacking) {
  const uint64_t key = keyInFirstCluster(7);
  TTProbe p = probe(key);
  // The fields have to be sign-extended when unpacked; -32000 also needs nearly the full range of
  // a signed 16-bit eval.
  store(p.entry, key, -VALUE_MATE + 3, BOUND_UPPER, DEPTH_NONE, MOVE_NONE, -32000);
  p = probe(key);
  ASSERT_TRUE(p.found);
  EXPECT_EQ(p.data.depth, DEPTH_NONE);
  EXPECT_EQ(p.data.value, -VALUE_MATE + 3);
  EXPECT_EQ(p.data.eval, -32000);
}

TEST_F(TransTableTest, KeyWithZeroTopBitsIsNeverFound) {
  const uint64_t key = 0x0000ABCD12345678ull;
  TTProbe p = probe(key);
  store(p.entry, key, 10, BOUND_EXACT, 5, MOVE_NONE, 0);
  // A top part of 0 counts as no match, even straight after the store. Such a position loses its
  // hit but cannot be mistaken for another.
  EXPECT_FALSE(probe(key).found);
}

// Full cluster with no match: the slot of least worth goes, ties to the lower.
struct WorthCase {
  const char* name;
  uint8_t generation;
  int8_t depth[3];
  // Multiples of 4, since the bound is put into the two low bits when the entry is packed.
  uint8_t entryGeneration[3];
  int expectedSlot;
};

class ReplacementTest : public TransTableTest, public ::testing::WithParamInterface<WorthCase> {};

TEST_P(ReplacementTest, PicksLeastWorth) {
  const WorthCase& c = GetParam();
  TT.generation = c.generation;
  for (int i = 0; i < 3; i++) {
    TTData d{uint8_t(c.entryGeneration[i] | BOUND_EXACT), c.depth[i], 0, 0, 0};
    // Writes keys and entries directly, past the rules of store, so that depth and age can be
    // chosen freely. Keys 100 to 102 do not match the probed 999, which forces a replacement
    // choice.
    TT.table[0].key[i] = uint16_t(100 + i);
    TT.table[0].entry[i].word = packEntry(d);
  }
  const TTProbe p = probe(keyInFirstCluster(999));
  EXPECT_FALSE(p.found);
  EXPECT_EQ(p.entry, &TT.table[0].entry[c.expectedSlot]);
  // The slot is full, yet its old content is not handed out: a miss reports no value.
  EXPECT_EQ(p.data.value, VALUE_NONE);
}

// Worth is depth minus twice the age, where age is the generation difference modulo 256, so one
// search costs 8. In the first case: 10 - 2 * 8 = -6, 3 - 0 = 3 and 0 - 2 * 4 = -8. Across the
// wrap, 0 - 252 is 4 modulo 256, so the worths are 3, 10 - 8 = 2 and 10, and slot 1 goes.
INSTANTIATE_TEST_SUITE_P(
    Worth, ReplacementTest,
    ::testing::Values(
        // worths -6, 3, -8
        WorthCase{"StaleShallowGoes", 12, {10, 3, 0}, {4, 12, 8}, 2},
        WorthCase{"TieGoesToLowerSlot", 0, {5, 5, 5}, {0, 0, 0}, 0},
        WorthCase{"ShallowestOfSameAge", 8, {9, 2, 4}, {8, 8, 8}, 1},
        // generation 0 after wrap: an entry from generation 252 is one search old
        WorthCase{"AgeCountsAcrossWrap", 0, {3, 10, 10}, {0, 252, 0}, 1},
        WorthCase{"QuiescenceEntriesLoseToDeeper", 4, {-1, 0, DEPTH_NONE}, {4, 4, 4}, 2}),
    [](const ::testing::TestParamInfo<WorthCase>& param) { return std::string(param.param.name); });

// Writes over a slot already holding (depth 8, lower bound, move m0, value 50).
struct StoreCase {
  const char* name;
  bool sameKey;
  int bound;
  int depth;
  Move move;
  bool expectRewrite;
  // False means that the old move m0 must still be there, also when the rest of the entry was
  // rewritten.
  bool expectNewMove;
};

class StoreRuleTest : public TransTableTest, public ::testing::WithParamInterface<StoreCase> {};

TEST_P(StoreRuleTest, KeepsOrRewrites) {
  const StoreCase& c = GetParam();
  const uint64_t oldKey = keyInFirstCluster(0x1111);
  const uint64_t newKey = c.sameKey ? oldKey : keyInFirstCluster(0x2222);
  const Move m0 = makeMove(1, 18);
  TTEntry* e = probe(oldKey).entry;
  store(e, oldKey, 50, BOUND_LOWER, 8, m0, 7);
  newSearch();

  store(e, newKey, -77, c.bound, c.depth, c.move, 9);
  const TTProbe p = probe(newKey);
  ASSERT_TRUE(p.found);
  ASSERT_EQ(p.entry, e);
  EXPECT_EQ(p.data.move, c.expectNewMove ? c.move : m0);
  if (c.expectRewrite) {
    EXPECT_EQ(p.data.value, -77);
    EXPECT_EQ(p.data.eval, 9);
    EXPECT_EQ(p.data.depth, c.depth);
    EXPECT_EQ(p.data.bound(), c.bound);
  } else {
    EXPECT_EQ(p.data.value, 50);
    EXPECT_EQ(p.data.eval, 7);
    EXPECT_EQ(p.data.depth, 8);
    EXPECT_EQ(p.data.bound(), BOUND_LOWER);
  }
}

// A store rewrites when the bound is exact, the key differs, or the new depth exceeds the old one
// minus 4; against depth 8, a 5 rewrites and a 4 keeps. The move follows its own rule: a real move
// replaces the old one even in a kept entry, and MOVE_NONE does so just for another position.
INSTANTIATE_TEST_SUITE_P(
    Rules, StoreRuleTest,
    ::testing::Values(
        StoreCase{"ShallowUpperKeepsAllButMove", true, BOUND_UPPER, 3, makeMove(2, 19), false, true},
        StoreCase{"ShallowUpperWithoutMoveKeepsAll", true, BOUND_UPPER, 3, MOVE_NONE, false, false},
        StoreCase{"ExactAlwaysRewrites", true, BOUND_EXACT, 0, MOVE_NONE, true, false},
        StoreCase{"DepthAboveOldMinusFourRewrites", true, BOUND_UPPER, 5, MOVE_NONE, true, false},
        StoreCase{"DepthOfOldMinusFourKeeps", true, BOUND_LOWER, 4, MOVE_NONE, false, false},
        StoreCase{"OtherPositionReplacesEvenMoveNone", false, BOUND_UPPER, 1, MOVE_NONE, true, true},
        StoreCase{"OtherPositionTakesItsMove", false, BOUND_UPPER, 1, makeMove(3, 20), true, true}),
    [](const ::testing::TestParamInfo<StoreCase>& param) { return std::string(param.param.name); });

TEST_F(TransTableTest, HitRefreshesGenerationAndKeptStoreDoesNot) {
  const uint64_t key = keyInFirstCluster(0x4242);
  TTEntry* e = probe(key).entry;
  store(e, key, 1, BOUND_UPPER, 20, MOVE_NONE, 0);  // generation 0
  newSearch();
  newSearch();                                      // generation 8
  store(e, key, 2, BOUND_UPPER, 1, MOVE_NONE, 0);   // kept: too shallow
  // Reads the word directly, as a probe would renew the generation and hide what the store left.
  EXPECT_EQ(unpackEntry(e->word).generation(), 0);
  const TTProbe p = probe(key);
  ASSERT_TRUE(p.found);
  EXPECT_EQ(p.data.generation(), 8);
  EXPECT_EQ(p.data.bound(), BOUND_UPPER);
  EXPECT_EQ(unpackEntry(e->word).generation(), 8);
}

TEST_F(TransTableTest, HashfullCountsCurrentGenerationInFirstClusters) {
  // 999 is the full count, which fits 333 clusters of three slots.
  EXPECT_EQ(hashfull(), 999);  // generation 0: empty slots count
  newSearch();
  EXPECT_EQ(hashfull(), 0);
  for (int i = 0; i < 100; i++) {
    TTCluster* c = &TT.table[i];
    // Inverts the index formula: for i = 3 the low half is 3 * 8192 + 1 = 24577, and 24577 *
    // 524288 >> 32 is 3 again. The top bits start at 0x100, so they are never the unmatchable 0.
    const uint64_t key = (uint64_t(0x100 + i) << 48) | uint32_t((uint64_t(i) << 32) / TT.clusterCount + 1);
    ASSERT_EQ(clusterOf(key), c);
    store(probe(key).entry, key, 0, BOUND_EXACT, 1, MOVE_NONE, 0);
  }
  // Clusters beyond the sample do not count.
  const uint64_t far = (uint64_t(0x7777) << 48) | 0xFFFFFFFFu;
  store(probe(far).entry, far, 0, BOUND_EXACT, 1, MOVE_NONE, 0);
  EXPECT_EQ(hashfull(), 100);
}

TEST_F(TransTableTest, GenerationWrapsAfterSixtyFourSearches) {
  // 64 steps of 4 make 256, which wraps the 8-bit generation to 0, so empty slots count as current
  // again.
  for (int i = 0; i < 64; i++) newSearch();
  EXPECT_EQ(TT.generation, 0);
  EXPECT_EQ(hashfull(), 999);
}

TEST_F(TransTableTest, ClearAllEmptiesAndResetsGeneration) {
  const uint64_t key = 0xABCD0000DEADBEEFull;
  newSearch();
  store(probe(key).entry, key, 3, BOUND_EXACT, 3, MOVE_NONE, 0);
  clearAll();
  EXPECT_EQ(TT.generation, 0);
  EXPECT_FALSE(probe(key).found);
}

TEST_F(TransTableTest, ResizeToSameSizeIsSilentAndKeepsContents) {
  const uint64_t key = 0xABCD0000DEADBEEFull;
  store(probe(key).entry, key, 3, BOUND_EXACT, 3, MOVE_NONE, 0);
  ::testing::internal::CaptureStdout();
  resizeTransTable(16, false);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(probe(key).found);
}

TEST_F(TransTableTest, ResizeGivesEmptyTableAndSizeMessage) {
  const uint64_t key = 0xABCD0000DEADBEEFull;
  newSearch();
  store(probe(key).entry, key, 3, BOUND_EXACT, 3, MOVE_NONE, 0);
  ::testing::internal::CaptureStdout();
  resizeTransTable(3, false);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "info string hash set to 3 MB no large pages\r\n");
  EXPECT_EQ(TT.clusterCount, 3u * 32768u);
  EXPECT_EQ(TT.generation, 0);
  EXPECT_FALSE(probe(key).found);
}

TEST_F(TransTableTest, LargePageMessageTellsWhatTheSystemGranted) {
  ::testing::internal::CaptureStdout();
  resizeTransTable(8, true);
  const std::string out = ::testing::internal::GetCapturedStdout();
  // Whether large pages are granted depends on the machine, so either outcome is accepted as long
  // as message and largePageBytes agree. The page size itself is not compared.
  if (TT.largePageBytes) {
    EXPECT_GE(TT.largePageBytes, 8u << 20);
    EXPECT_EQ(out.rfind("info string hash set to 8 MB page size ", 0), 0u) << out;
    EXPECT_EQ(out.substr(out.size() - 5), " KB\r\n");
  } else {
    EXPECT_EQ(out, "info string hash set to 8 MB no large pages\r\n");
  }
  // Switching the page kind back is a real change only if large pages were
  // granted; otherwise the table already is what is asked for.
  const bool granted = TT.largePageBytes != 0;
  ::testing::internal::CaptureStdout();
  resizeTransTable(8, false);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            granted ? "info string hash set to 8 MB no large pages\r\n" : "");
}

// Lock-free sharing: an entry is one word, so a reader never sees fields of
// two different writes mixed within it.
TEST_F(TransTableTest, ConcurrentWritersNeverTearAnEntry) {
  constexpr int THREADS = 4;
  constexpr int ROUNDS = 200000;
  std::atomic<bool> torn{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; t++) {
    threads.emplace_back([t, &torn] {
      // Five keys compete for three slots, so entries are evicted all the time while other threads
      // read them.
      for (int r = 0; r < ROUNDS; r++) {
        // Few keys, all in cluster 0, so the slots are fought over.
        const uint64_t key = keyInFirstCluster(uint16_t(1 + (r + t) % 5));
        const TTProbe p = probe(key);
        // Each write has eval = -value and depth = value % 100, so fields from two writes would
        // break one of these. An empty entry, all zeros, satisfies both.
        if (p.found && (p.data.value != -p.data.eval || p.data.depth != p.data.value % 100))
          torn = true;
        // Threads are 1000 apart in the same round: t = 2, r = 345 stores 2345 with depth 45 and
        // eval -2345. The limit of 30000 keeps values within 16 signed bits.
        const int v = (t * 1000 + r) % 30000;
        store(p.entry, key, v, BOUND_EXACT, v % 100, Move(v), -v);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_FALSE(torn.load());
}

}  // namespace
}  // namespace tarq
