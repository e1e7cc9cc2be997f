// Whole searches through the pool: mates found with the right score,
// positions without moves, the output of a one-ply search, and limits.
#include <algorithm>
#include <thread>

#include "board/makemove.h"
#include "board/movegen.h"
#include "io/format.h"

#include "search_env.h"

namespace tarq {
namespace {

class Search : public testing::Test {
 protected:
  static void SetUpTestSuite() { startEngineTables(); }
  static void TearDownTestSuite() { stopEngineTables(); }
  void SetUp() override {
    resetOptions();
    clearAllWorkers();
  }
};

std::string lastInfo(const std::vector<std::string>& lines) {
  std::string info;
  for (const std::string& l : lines)
    if (l.rfind("info depth", 0) == 0 && l.find(" currmove ") == std::string::npos) info = l;
  return info;
}

// Exhaustive check, independent of the search: can the side to move force
// mate within n of its moves?
bool mateWithin(Board& b, int n) {
  ScoredMove moves[MAX_MOVES];
  ScoredMove* end = generateLegal(b, moves);
  for (ScoredMove* p = moves; p < end; ++p) {
    b.st->givesCheck = givesCheck(b, p->move);
    doMove(b, p->move);
    ScoredMove replies[MAX_MOVES];
    ScoredMove* rend = generateLegal(b, replies);
    bool mates = rend == replies && b.inCheck();
    if (rend != replies && n > 1) {
      mates = true;
      for (ScoredMove* r = replies; r < rend && mates; ++r) {
        b.st->givesCheck = givesCheck(b, r->move);
        doMove(b, r->move);
        mates = mateWithin(b, n - 1);
        undoMove(b, r->move);
      }
    }
    undoMove(b, p->move);
    if (mates) return true;
  }
  return false;
}

struct MateCase {
  const char* fen;
  int mateIn;              // negative: the side to move is mated
  const char* firstMoves;  // acceptable first moves, blank separated
};

TEST_F(Search, FindsComposedMatesWithTheirDistance) {
  const MateCase cases[] = {
      {"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", 1, "a1a8"},
      {"7k/8/8/8/8/8/R7/1R4K1 w - - 0 1", 2, ""},
      {"8/8/7k/8/8/8/R7/1R4K1 w - - 0 1", 3, ""},
      {"8/8/8/6k1/8/8/R7/1R4K1 w - - 0 1", 4, ""},
      {"k7/8/1K6/8/8/8/8/7R b - - 0 1", -1, "a8b8"},
  };
  for (const MateCase& c : cases) {
    SCOPED_TRACE(c.fen);
    if (c.mateIn > 0) {
      // The table itself is checked first: mate in exactly mateIn.
      Board game, scratch;
      ASSERT_TRUE(setPosition(game, c.fen, false));
      copyToWorker(game, scratch);
      ASSERT_TRUE(mateWithin(scratch, c.mateIn));
      ASSERT_FALSE(c.mateIn > 1 && mateWithin(scratch, c.mateIn - 1));
    }
    const std::vector<std::string> lines = outputLines(runSearch(c.fen, depthLimit(2 * std::abs(c.mateIn) + 4)));
    const std::string info = lastInfo(lines);
    EXPECT_NE(info.find(" score mate " + std::to_string(c.mateIn) + " "), std::string::npos) << info;
    ASSERT_FALSE(lines.empty());
    const std::string& best = lines.back();
    ASSERT_EQ(best.rfind("bestmove ", 0), 0u) << best;
    if (*c.firstMoves) {
      EXPECT_NE(std::string(c.firstMoves).find(best.substr(9, 4)), std::string::npos) << best;
    }
    // The line printed is the mate: as many moves as plies to mate.
    const size_t pv = info.find(" pv ");
    ASSERT_NE(pv, std::string::npos);
    const std::string line = info.substr(pv + 4);
    EXPECT_EQ(int(std::count(line.begin(), line.end(), ' ')) + 1, 2 * std::abs(c.mateIn) - (c.mateIn > 0 ? 1 : 0))
        << line;
  }
}

TEST_F(Search, NoLegalMoveAtTheRoot) {
  struct Case { const char* fen; const char* info; };
  for (Case c : {Case{"7k/6Q1/6K1/8/8/8/8/8 b - - 0 1", "info depth 0 score mate 0"},
                 Case{"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", "info depth 0 score cp 0"}}) {
    SCOPED_TRACE(c.fen);
    const std::string out = runSearch(c.fen, depthLimit(5));
    EXPECT_EQ(out, std::string(c.info) + "\r\nbestmove NONE\r\n");
  }
}

TEST_F(Search, DepthOneFromTheStartPrintsOneInfoLine) {
  const std::vector<std::string> lines =
      outputLines(runSearch("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", depthLimit(1)));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("info depth 1 seldepth ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(" multipv 1 "), std::string::npos);
  EXPECT_NE(lines[0].find(" tbhits 0 pv "), std::string::npos);
  EXPECT_EQ(lines[1].rfind("bestmove ", 0), 0u) << lines[1];
}

TEST_F(Search, MultiPvIsLimitedByTheNumberOfMoves) {
  EngineSettings.multiPV = 3;
  // Two legal moves: Kg1 and a7.
  const std::vector<std::string> lines =
      outputLines(runSearch("k7/8/P7/8/8/7p/7P/7K w - - 0 1", depthLimit(3)));
  int depth3 = 0;
  for (const std::string& l : lines)
    if (l.rfind("info depth 3 ", 0) == 0) ++depth3;
  EXPECT_EQ(depth3, 2);
  for (const std::string& l : lines) EXPECT_EQ(l.find(" multipv 3 "), std::string::npos) << l;
}

TEST_F(Search, NodeLimitStopsShortlyAfterIt) {
  SearchLimits l;
  l.nodes = 20000;
  l.startTime = millisecondsNow();
  const std::string out =
      runSearch("r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4", l);
  const uint64_t searched = totalNodes().nodes;
  EXPECT_GE(searched, 20000u);
  // The countdown runs on main-search nodes only, so quiescence nodes can
  // carry the count somewhat past the limit, but not far.
  EXPECT_LE(searched, 30000u);
  EXPECT_NE(out.find("bestmove "), std::string::npos);
}

TEST_F(Search, InfiniteSearchAnswersOnlyAfterStop) {
  Board game;
  ASSERT_TRUE(setPosition(game, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false));
  SearchLimits l;
  l.infinite = true;
  l.startTime = millisecondsNow();
  testing::internal::CaptureStdout();
  startSearch(game, l);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(isSearching(mainWorker()));
  const uint64_t t0 = millisecondsNow();
  PoolContext.stop = true;
  wakeWorker(mainWorker());
  waitIdle(mainWorker());
  EXPECT_LT(millisecondsNow() - t0, 500u) << "stop answers promptly";
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("bestmove "), out.rfind("bestmove ")) << "one best move";
  EXPECT_NE(out.find("bestmove "), std::string::npos);
}

TEST_F(Search, GoMateStopsOnceTheMateIsProven) {
  SearchLimits l;
  l.mate = 2;
  l.startTime = millisecondsNow();
  const std::vector<std::string> lines = outputLines(runSearch("7k/8/8/8/8/8/R7/1R4K1 w - - 0 1", l));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind("bestmove ", 0), 0u);
  const std::string info = lastInfo(lines);
  EXPECT_NE(info.find("score mate 2"), std::string::npos) << info;
  // Stopped at the first iteration that proves it, far from the last depth.
  EXPECT_EQ(info.find("info depth 127 "), std::string::npos) << info;
}

TEST_F(Search, HelperThreadsSearchAlongAndTheResultIsLegal) {
  Options.threads = 4;
  testing::internal::CaptureStdout();
  setThreadCount(Options.threads);
  const std::string mapping = testing::internal::GetCapturedStdout();
  EXPECT_NE(mapping.find("has threads 0 1 2 3\r\n"), std::string::npos) << mapping;
  EXPECT_EQ(workerCount(), 4);

  SearchLimits l;
  l.moveTime = 300;
  l.startTime = millisecondsNow();
  const std::vector<std::string> lines = outputLines(runSearch("6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", l));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "bestmove a1a8") << "mate ends the line: no ponder move";

  Options.threads = 1;
  testing::internal::CaptureStdout();
  setThreadCount(Options.threads);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(workerCount(), 1);
}

// A table entry of another position that shares the key bits may decide a
// node; its move is no move of this position and must not be credited to
// the histories. Every child of the root gets such an entry, deep and exact
// (so each one searched with a null window is cut at once), carrying a1h5,
// which no piece can ever play.
TEST_F(Search, ACutoffOnAForeignEntryLeavesTheHistoriesAlone) {
  const Move foreign = makeMove(makeSquare(0, 0), makeSquare(7, 4));
  const char* fen = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3";
  Board b;
  ASSERT_TRUE(setPosition(b, fen, false));
  ScoredMove moves[MAX_MOVES];
  ScoredMove* end = generateLegal(b, moves);
  for (ScoredMove* p = moves; p < end; ++p) {
    b.st->givesCheck = givesCheck(b, p->move);
    doMove(b, p->move);
    const TTProbe e = probe(TT, b.st->key);
    store(TT, e.entry, b.st->key, 0, BOUND_EXACT, 60, foreign, 0);
    undoMove(b, p->move);
  }
  runSearch(fen, depthLimit(3));
  const HistoryBlock& h = *mainWorker().history;
  EXPECT_EQ(h.mainHistory[BLACK][foreign & 4095], 0);
}

// The GUI takes the last line as the engine's: when a helper's result is
// played, that helper's line (with its pv) is printed before "bestmove".
TEST_F(Search, AChosenHelperPrintsItsLineBeforeTheBestMove) {
  Options.threads = 2;
  testing::internal::CaptureStdout();
  setThreadCount(Options.threads);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(workerCount(), 2);

  // A real search leaves both workers at the root with their lines; then the
  // helper is given a deeper-trusted, better line for another move.
  const std::string mainLine =
      lastInfo(outputLines(runSearch("rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2",
                                     depthLimit(3))));
  Worker& mw = mainWorker();
  Worker& helper = *workerAt(1);
  int other = 0;
  while (other < helper.rootMoveCount && helper.rootMoves[other].pv[0] == mw.rootMoves[0].pv[0]) ++other;
  ASSERT_LT(other, helper.rootMoveCount);
  std::swap(helper.rootMoves[0], helper.rootMoves[other]);
  helper.completedDepth = mw.completedDepth;
  helper.rootMoves[0].score = mw.rootMoves[0].score + 50;
  PoolContext.limits.depth = 0;  // as on a clock: a fixed depth keeps the main line

  testing::internal::CaptureStdout();
  char* const start = outputBuffer();
  const std::string closing(start, finishMainSearch(mw, BookProbe{MOVE_NONE, 0, MOVE_NONE}));
  const std::vector<std::string> printed = outputLines(testing::internal::GetCapturedStdout());

  ASSERT_EQ(closing.rfind("bestmove ", 0), 0u) << closing;
  const std::string played = closing.substr(9, closing.find_first_of(" \r", 9) - 9);
  EXPECT_EQ(mainLine.find(" pv " + played), std::string::npos) << "the helper's move differs: " << mainLine;
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_EQ(printed[0].rfind("info depth " + std::to_string(mw.completedDepth) + " seldepth ", 0), 0u)
      << printed[0];
  EXPECT_NE(printed[0].find(" pv " + played), std::string::npos) << printed[0];

  Options.threads = 1;
  testing::internal::CaptureStdout();
  setThreadCount(Options.threads);
  testing::internal::GetCapturedStdout();
}

}  // namespace
}  // namespace tarq
