// Independent search sessions: the same search as a one-thread "go",
// results that do not depend on how many sessions run at once or in which
// thread, the node limit, silence, and roots without a legal move.
#include <thread>
#include <vector>

#include "search/session.h"
#include "search_env.h"
#include "uci/bench.h"

namespace tarq {

// Found by argument lookup, so they live beside SessionResult.
static bool operator==(const SessionResult& a, const SessionResult& b) {
  return a.bestMove == b.bestMove && a.score == b.score && a.depth == b.depth && a.nodes == b.nodes;
}

[[maybe_unused]] static std::ostream& operator<<(std::ostream& os, const SessionResult& r) {
  return os << "move " << r.bestMove << " score " << r.score << " depth " << r.depth << " nodes " << r.nodes;
}

namespace {

class Session : public testing::Test {
 protected:
  static void SetUpTestSuite() { startEngineTables(); }
  static void TearDownTestSuite() { stopEngineTables(); }
};

SearchLimits sessionLimits(int depth, uint64_t nodes) {
  SearchLimits l;
  l.depth = depth;
  l.nodes = nodes;
  return l;
}

// A game of several searches, one session: what a self-play worker does.
struct Job {
  const char* fen;
  int depth;
  uint64_t nodes;
};
const Job GAME[] = {
    {"r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4", 7, 0},
    {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10", 0, 15000},
    {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 11", 9, 0},
    {"4rrk1/pp1n3p/3q2pQ/2p1pb2/2PP4/2P3N1/P2B2PP/4RRK1 b - - 7 19", 6, 8000},
};

std::vector<SessionResult> playGame(SearchSession& s) {
  std::vector<SessionResult> results;
  s.newGame();
  for (const Job& j : GAME) {
    Board game;
    EXPECT_TRUE(setPosition(game, j.fen, false));
    results.push_back(s.search(game, sessionLimits(j.depth, j.nodes)));
  }
  return results;
}

TEST_F(Session, SearchesExactlyWhatAOneThreadGoSearches) {
  // Bench positions with moves played (the third repeats its start) check
  // that the game's history reaches the search the same way.
  resetOptions();
  EngineSettings.contempt = 0;
  PoolContext.output = false;
  SearchSession session(16);  // the pool's table size: same collisions
  for (int k : {0, 4, 18}) {
    SCOPED_TRACE(k);
    Board game;
    ASSERT_TRUE(setBenchPosition(game, k));
    clearAllWorkers();
    startSearch(game, depthLimit(8));
    waitIdle(mainWorker());
    const RootMove& pool = mainWorker().rootMoves[0];

    session.newGame();
    const SessionResult r = session.search(game, sessionLimits(8, 0));
    EXPECT_EQ(r.bestMove, pool.pv[0]);
    EXPECT_EQ(r.score, pool.score);
    EXPECT_EQ(r.depth, 8);
    EXPECT_EQ(r.nodes, totalNodes().nodes);
  }
  PoolContext.output = true;
  resetOptions();
}

TEST_F(Session, SessionsInParallelGiveTheResultsOfOneAlone) {
  std::vector<SessionResult> alone;
  {
    SearchSession s(4);
    alone = playGame(s);
    EXPECT_EQ(playGame(s), alone) << "newGame forgets the previous game";
  }
  // The pool searches too, with its own contempt and table, while the
  // sessions run.
  Board poolGame;
  ASSERT_TRUE(setPosition(poolGame, GAME[0].fen, false));
  PoolContext.output = false;
  SearchLimits infinite;
  infinite.infinite = true;
  startSearch(poolGame, infinite);

  constexpr int THREADS = 4;
  std::vector<std::vector<SessionResult>> results(THREADS);
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t)
    threads.emplace_back([&results, t] {
      SearchSession s(4);
      results[t] = playGame(s);
    });
  for (std::thread& t : threads) t.join();

  PoolContext.stop = true;
  wakeWorker(mainWorker());
  waitIdle(mainWorker());
  PoolContext.output = true;
  for (int t = 0; t < THREADS; ++t) EXPECT_EQ(results[t], alone) << "thread " << t;
}

TEST_F(Session, StopsOnceTheNodeLimitIsReached) {
  SearchSession s(4);
  Board game;
  ASSERT_TRUE(setPosition(game, GAME[0].fen, false));
  for (uint64_t limit : {uint64_t(1), uint64_t(3000), uint64_t(20000)}) {
    SCOPED_TRACE(limit);
    const SessionResult r = s.search(game, sessionLimits(0, limit));
    EXPECT_GE(r.nodes, limit);
    // Checked every so many main-search nodes: a little past, never far.
    EXPECT_LE(r.nodes, limit + 10000);
    // However early the limit, depth 1 is completed: the move was searched.
    EXPECT_GE(r.depth, 1) << r;
    EXPECT_NE(r.score, VALUE_NONE) << r;
    EXPECT_NE(r.bestMove, MOVE_NONE);
  }
  // A depth limit ends it first when it comes first.
  const SessionResult r = s.search(game, sessionLimits(3, 100000000));
  EXPECT_EQ(r.depth, 3);
  EXPECT_LT(r.nodes, 100000000u);
}

TEST_F(Session, PrintsNothing) {
  SearchSession s(1);
  testing::internal::CaptureStdout();
  for (const Job& j : GAME) {
    Board game;
    ASSERT_TRUE(setPosition(game, j.fen, false));
    s.search(game, sessionLimits(4, 0));
  }
  Board mated;
  ASSERT_TRUE(setPosition(mated, "7k/6Q1/6K1/8/8/8/8/8 b - - 0 1", false));
  s.search(mated, sessionLimits(4, 0));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(Session, RootsWithoutMovesAndMates) {
  struct Case {
    const char* fen;
    Move bestMove;
    Value score;
  } cases[] = {
      {"7k/6Q1/6K1/8/8/8/8/8 b - - 0 1", MOVE_NONE, -VALUE_MATE},  // checkmated
      {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", MOVE_NONE, VALUE_DRAW},   // stalemated
      {"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", makeMove(makeSquare(0, 0), makeSquare(0, 7)), VALUE_MATE - 1},
  };
  SearchSession s(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fen);
    Board game;
    ASSERT_TRUE(setPosition(game, c.fen, false));
    const SessionResult r = s.search(game, sessionLimits(5, 0));
    EXPECT_EQ(r.bestMove, c.bestMove);
    EXPECT_EQ(r.score, c.score);
    if (c.bestMove == MOVE_NONE) {
      EXPECT_EQ(r.depth, 0);
      EXPECT_EQ(r.nodes, 0u);
    }
  }
}

}  // namespace
}  // namespace tarq
