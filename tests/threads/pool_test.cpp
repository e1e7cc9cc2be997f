// The worker pool: creation and destruction with the mapping message,
// waiting on idle workers, clearing, and successive searches.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/engine.h"
#include "board/bitboard.h"
#include "board/board.h"
#include "eval/endgame.h"
#include "eval/evaluate.h"
#include "platform/platform.h"
#include "search/search.h"
#include "tablebase/tablebase.h"
#include "threads/pool.h"
#include "tt/tt.h"
#include "uci/options.h"

namespace tarq {
namespace {

// These tests drive one shared worker pool through its thread count, its clearing and its
// searches. The suite sets up the platform, the tables and the pool once, and every test works on
// what the previous one left, because only the options are reset in between. A test that changes
// the thread count therefore sets it back to 1, and the first test starts by asserting that count.
// Changes go through a helper that returns what was printed as a string, so the mapping message
// can be checked.
class Pool : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    initPlatform();
    initTables();
    initTransTable();
    initTablebases(nullptr);
    initThreadPool(nullptr);
  }
  static void TearDownTestSuite() {
    destroyThreadPool();
    freeTransTable();
  }
  void SetUp() override { resetOptions(); }

  static std::string setThreads(uint32_t n) {
    Options.threads = n;
    testing::internal::CaptureStdout();
    setThreadCount(Options.threads);
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(Pool, ThreadCountChangesPrintTheMappingOnce) {
  ASSERT_EQ(workerCount(), 1);
  const std::string up = setThreads(4);
  EXPECT_EQ(workerCount(), 4);
  // The line end is part of the pattern: a list that ran on past thread 3 would not match.
  EXPECT_NE(up.find(" has threads 0 1 2 3\r\n"), std::string::npos) << up;
  // A reverse search from position 0 can match only at the very start, so the message must open
  // with this text.
  EXPECT_EQ(up.rfind("info string node ", 0), 0u) << up;
  EXPECT_EQ(setThreads(4), "") << "no change, no message";

  const std::string down = setThreads(2);
  EXPECT_EQ(workerCount(), 2);
  EXPECT_EQ(workerAt(2), nullptr);
  EXPECT_EQ(workerAt(3), nullptr);
  EXPECT_NE(down.find(" has threads 0 1\r\n"), std::string::npos) << down;

  setThreads(300);  // out of range is limited
  EXPECT_EQ(workerCount(), MAX_THREADS);
  for (int i = 0; i < MAX_THREADS; ++i) ASSERT_NE(workerAt(i), nullptr) << i;
  setThreads(1);
  EXPECT_EQ(workerCount(), 1);
}

TEST_F(Pool, NewWorkersStartIdleWithCleanTables) {
  setThreads(2);
  Worker* w = workerAt(1);
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(isSearching(*w));
  for (int32_t v : w->history->mainHistory[0]) ASSERT_EQ(v, 0);
  // The group table is shared and scores through a -1 sentinel.
  EXPECT_EQ(w->continuationHistory, mainWorker().continuationHistory);
  EXPECT_EQ(continuationRead(sentinelTable(w->continuationHistory), 3, 17), -1);
  // Waiting on an idle worker returns at once, and a wake changes nothing.
  const uint64_t t0 = millisecondsNow();
  waitIdle(*w);
  wakeWorker(*w);
  waitIdle(*w);
  // The limit covers both waits and the wake together.
  EXPECT_LT(millisecondsNow() - t0, 100u);
  setThreads(1);
}

TEST_F(Pool, ClearAllResetsStatisticsAndCarriedScores) {
  Worker& w = mainWorker();
  // Values unlike the reset ones are planted first, since a fresh worker would pass the checks
  // below without any clearing.
  w.history->mainHistory[1][77] = 123;
  w.history->counterMoves[5][9] = 4242;
  (*w.continuationHistory)[2][3].entry[4][5] = -99;
  w.previousScore = 17;
  w.previousTimeReduction = 3.0;
  clearAllWorkers();
  EXPECT_EQ(w.history->mainHistory[1][77], 0);
  EXPECT_EQ(w.history->counterMoves[5][9], 0u);
  EXPECT_EQ((*w.continuationHistory)[2][3].entry[4][5], 0);
  EXPECT_EQ(continuationRead(sentinelTable(w.continuationHistory), 0, 0), -1);
  EXPECT_EQ(w.previousScore, VALUE_INFINITE);
  EXPECT_EQ(w.previousTimeReduction, 1.0);
}

TEST_F(Pool, SuccessiveSearchesRebuildTheRootMoves) {
  // The pool context outlives this test, so the flag is set back to true at the end.
  PoolContext.output = false;
  Board game;
  ASSERT_TRUE(setPosition(game, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false));
  SearchLimits l;
  l.depth = 3;
  startSearch(game, l);
  waitIdle(mainWorker());
  // The starting position has 16 pawn moves and 4 knight moves.
  EXPECT_EQ(mainWorker().rootMoveCount, 20);
  EXPECT_EQ(mainWorker().completedDepth, 3);

  // searchmoves: only the listed legal moves, in their order, once each;
  // a move that is not legal here never reaches the search.
  ASSERT_TRUE(setPosition(game, "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", false));
  // The limits are reused, so depth 3 still holds. Of the four entries the repeated e2e4 and the
  // illegal a2a4 drop out, which leaves 2 root moves.
  l.searchMovesCount = 4;
  l.searchMoves[0] = uint16_t(makeMove(makeSquare(4, 1), makeSquare(4, 3)));  // e2e4
  l.searchMoves[1] = uint16_t(makeMove(makeSquare(4, 0), makeSquare(3, 0)));  // e1d1
  l.searchMoves[2] = uint16_t(makeMove(makeSquare(4, 1), makeSquare(4, 3)));  // e2e4 again
  l.searchMoves[3] = uint16_t(makeMove(makeSquare(0, 1), makeSquare(0, 3)));  // a2a4: no pawn
  startSearch(game, l);
  waitIdle(mainWorker());
  ASSERT_EQ(mainWorker().rootMoveCount, 2);
  Move searched[2] = {mainWorker().rootMoves[0].pv[0], mainWorker().rootMoves[1].pv[0]};
  // Both pairs are sorted, so the comparison tells which moves were searched whatever order the
  // search left them in.
  std::sort(searched, searched + 2);
  Move expected[2] = {Move(l.searchMoves[0]), Move(l.searchMoves[1])};
  std::sort(expected, expected + 2);
  EXPECT_EQ(searched[0], expected[0]);
  EXPECT_EQ(searched[1], expected[1]);
  PoolContext.output = true;
}

}  // namespace
}  // namespace tarq
