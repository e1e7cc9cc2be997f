// Statistics arithmetic, start-up tables and table-value conversion: the
// pure pieces of the search that every node leans on.
#include <gtest/gtest.h>

#include <vector>

#include "search/history.h"
#include "search/search.h"

namespace tarq {
namespace {

TEST(HistoryBonus, GrowsQuadraticallyWithDepth) {
  struct Case { int depth, bonus; };
  for (Case c : {Case{1, 1}, Case{2, 6}, Case{8, 78}, Case{17, 321}, Case{18, 358}})
    EXPECT_EQ(historyBonus(c.depth), c.bonus) << "depth " << c.depth;
}

// The two limits the tables use, chosen at run time.
int32_t updated(int32_t entry, int b, int D) {
  return D == MAIN_HISTORY_LIMIT ? historyUpdated<MAIN_HISTORY_LIMIT>(entry, b)
                                 : historyUpdated<CONTINUATION_HISTORY_LIMIT>(entry, b);
}

TEST(HistoryUpdate, ExactValuesAndTruncation) {
  struct Case { int32_t entry; int b, D; int32_t expected; };
  const Case cases[] = {
      {0, 78, 324, 2496},            // 32 * 78
      {2496, 78, 324, 4392},         // 2496 + 2496 - 2496*78/324 (600.9 -> 600)
      {0, -78, 324, -2496},
      {-2496, -78, 324, -4392},      // truncation toward zero on negatives
      {1000, -1, 936, 967},          // 1000 - 32 - 1000/936 (1)
      {10368, 324, 324, 10368},      // 32 * D is the fixed point of b = D
      {0, 5000, 324, 10368},         // a bonus beyond the limit counts as the limit
      {10368, 400, 324, 10368},      // and cannot push past 32 * D
      {-29952, -2000, 936, -29952},  // nor a malus past -32 * D
      {0, -937, 936, -29952},
  };
  for (const Case& c : cases) EXPECT_EQ(updated(c.entry, c.b, c.D), c.expected) << c.entry << " " << c.b << " " << c.D;
}

TEST(HistoryUpdate, RepeatedRewardsStayNearThirtyTwoTimesDivisor) {
  for (int D : {MAIN_HISTORY_LIMIT, CONTINUATION_HISTORY_LIMIT}) {
    int32_t up = 0, down = 0;
    for (int i = 0; i < 10000; ++i) {
      up = updated(up, historyBonus(1 + i % 17), D);
      down = updated(down, -historyBonus(1 + i % 17), D);
    }
    EXPECT_LE(up, 32 * D + 32 * 321);
    EXPECT_GT(up, 30 * D);
    EXPECT_GE(down, -32 * D - 32 * 321);
    EXPECT_LT(down, -30 * D);
  }
}

TEST(ContinuationHistory, ClearFillsOnlyTheSentinelWithMinusOne) {
  ContinuationHistory* seq = new ContinuationHistory[1];
  (*seq)[3][20].entry[5][6] = 77;
  clearContinuationHistory(seq);
  EXPECT_EQ((*seq)[3][20].entry[5][6], 0);
  EXPECT_EQ(continuationRead(sentinelTable(seq), 0, 0), -1);
  EXPECT_EQ(continuationRead(sentinelTable(seq), 15, 63), -1);
  EXPECT_EQ((*seq)[8][1].entry[0][0], 0);
  continuationUpdate(&(*seq)[3][20], 5, 6, 78);
  EXPECT_EQ(continuationRead(&(*seq)[3][20], 5, 6), 2496);
  delete[] seq;
}

TEST(StartupTables, FutilityMoveCounts) {
  initSearch();
  const int expected[2][16] = {
      {2, 3, 4, 7, 11, 15, 20, 26, 32, 39, 46, 55, 64, 73, 83, 94},
      {5, 6, 9, 14, 21, 30, 41, 54, 69, 86, 105, 126, 149, 174, 201, 230}};
  for (int imp = 0; imp < 2; ++imp)
    for (int d = 0; d < 16; ++d) EXPECT_EQ(FutilityMoveCount[imp][d], expected[imp][d]) << imp << " " << d;
}

TEST(StartupTables, Reductions) {
  initSearch();
  // r = ln d * ln n / 1.95; R = round(r); non-PV adds one when not
  // improving and r > 1; PV is one less, never negative.
  struct Case { int d, n, nonPvImp, nonPvNot, pv; };
  const Case cases[] = {
      {1, 1, 0, 0, 0},    // ln 1 = 0
      {0, 10, 0, 0, 0},   // depth 0 row is empty
      {3, 3, 1, 1, 0},    // r = 0.619: R 1, r <= 1
      {8, 8, 2, 3, 1},    // r = 2.218
      {63, 63, 9, 10, 8}, // r = 8.805
      {10, 2, 1, 2, 0},   // r = 0.818 ... R 1; r <= 1 so no extra
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "d " << c.d << " n " << c.n);
    EXPECT_EQ(ReductionTable[0][1][c.d][c.n], c.nonPvImp);
    EXPECT_EQ(ReductionTable[1][1][c.d][c.n], c.pv);
    EXPECT_EQ(ReductionTable[1][0][c.d][c.n], c.pv);
  }
  EXPECT_EQ(ReductionTable[0][0][8][8], 3);
  EXPECT_EQ(ReductionTable[0][0][63][63], 10);
  EXPECT_EQ(ReductionTable[0][0][3][3], 1);
}

TEST(TableValues, MateScoresAreRelativeToTheNode) {
  EXPECT_EQ(valueFromTable(VALUE_MATE - 10, 4), 31986);
  EXPECT_EQ(valueToTable(VALUE_MATE - 10, 4), 31994);
  EXPECT_EQ(valueToTable(-31800, 7), -31807);
  EXPECT_EQ(valueFromTable(-31807, 7), -31800);
  // The boundary values: +31744 is adjusted, -31744 is not.
  EXPECT_EQ(valueToTable(VALUE_MATE_IN_MAX_PLY, 3), VALUE_MATE_IN_MAX_PLY + 3);
  EXPECT_EQ(valueToTable(-VALUE_MATE_IN_MAX_PLY, 3), -VALUE_MATE_IN_MAX_PLY);
  EXPECT_EQ(valueToTable(VALUE_NONE, 9), VALUE_NONE);
  EXPECT_EQ(valueFromTable(VALUE_NONE, 9), VALUE_NONE);
  EXPECT_EQ(valueToTable(123, 50), 123);
}

TEST(HelperThreads, BestThreadChoice) {
  struct Case {
    std::vector<ThreadResult> results;
    int chosen;
  };
  const Case cases[] = {
      {{{10, 50}}, 0},                       // one thread: its own result
      {{{10, 50}, {12, 40}}, 0},             // deeper but lower: not chosen
      {{{10, 50}, {10, 60}}, 1},             // same depth, higher score
      {{{10, 50}, {10, 50}}, 0},             // a tie keeps the main thread
      {{{10, 50}, {9, 90}}, 0},              // shallower never
      {{{10, 50}, {11, 60}, {11, 55}}, 1},   // compared with the choice so far
      {{{10, 50}, {11, 60}, {12, 70}}, 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(chooseBestThread(c.results.data(), int(c.results.size())), c.chosen);
}

TEST(HelperThreads, SkipPatternByIndex) {
  // Helper t: i = (t - 1) mod 20 picks (size, phase); depth skipped when
  // (depth + ply + phase) / size is odd.
  auto pattern = [](uint32_t t, int ply) {
    std::string s;
    for (int d = 1; d <= 12; ++d) s += helperSkipsDepth(t, d, ply) ? 'x' : '.';
    return s;
  };
  EXPECT_EQ(pattern(1, 0), "x.x.x.x.x.x.");   // size 1, phase 0: odd depths skipped
  EXPECT_EQ(pattern(2, 0), ".x.x.x.x.x.x");   // size 1, phase 1
  EXPECT_EQ(pattern(3, 0), ".xx..xx..xx.");   // size 2, phase 0: two on, two off
  EXPECT_EQ(pattern(7, 0), "..xxx...xxx.");   // size 3, phase 0
  EXPECT_EQ(pattern(21, 0), pattern(1, 0));   // the pattern repeats every 20
  EXPECT_EQ(pattern(2, 1), pattern(1, 0));    // the game ply shifts the phase
}

}  // namespace
}  // namespace tarq
