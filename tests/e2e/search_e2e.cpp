// The search seen through the protocol: a running search keeps the command
// loop responsive, every limit ends it, and games played move by move
// through pipes only ever produce legal moves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine_process.h"

namespace tarq_e2e {
namespace {

// The move after "bestmove ", "" when there is none in `out`.
std::string bestMoveOf(const std::string& out) {
  // Searches from the end, so with several answers in the text the last one counts.
  const size_t at = out.rfind("bestmove ");
  if (at == std::string::npos) return "";
  // Stops at a blank as well as at the line end, so "bestmove e2e4 ponder e7e5" gives "e2e4".
  // Without a terminator `end` is npos, the length becomes huge and substr cuts it at the end of
  // the text.
  const size_t end = out.find_first_of(" \r\n", at + 9);
  return out.substr(at + 9, end - (at + 9));
}

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class SearchE2E : public testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running. Reading the start line takes it out of
  // the stream, which PositionsWithoutMoves relies on when it compares output exactly.
  void SetUp() override {
    ASSERT_TRUE(engine.started());
    engine.readUntil("Tarq 2.00 x64\r\n");
  }
  void TearDown() override {
    engine.send("quit\n");
    EXPECT_EQ(engine.waitExit(), 0);
  }
  // gtest builds a new fixture for each test, so options and positions set in one test don't reach
  // the next.
  EngineProcess engine;
};

TEST_F(SearchE2E, InfiniteSearchStopsPromptlyOnStop) {
  engine.send("position startpos moves e2e4\ngo infinite\n");
  // Half a second of output without an answer shows that the search really is waiting for "stop".
  const std::string early = engine.readFor(500);
  EXPECT_EQ(early.find("bestmove"), std::string::npos) << "infinite search answered unasked";
  const long long t0 = nowMs();
  engine.send("stop\n");
  // The read may take 2000 ms although only 1000 are allowed, so a late answer fails as late and a
  // lost one as missing.
  const std::string out = engine.readUntil("bestmove ", 2000);
  EXPECT_NE(out.find("bestmove "), std::string::npos);
  EXPECT_LT(nowMs() - t0, 1000) << "stop took too long";
}

TEST_F(SearchE2E, IsReadyAnswersDuringASearch) {
  engine.send("position startpos\ngo infinite\n");
  // Lets the search get going and takes its first output out of the way.
  engine.readFor(200);
  const long long t0 = nowMs();
  engine.send("isready\n");
  const std::string out = engine.readUntil("readyok\r\n", 2000);
  EXPECT_NE(out.find("readyok\r\n"), std::string::npos);
  EXPECT_LT(nowMs() - t0, 500);
  // `out` ends at "readyok", so a "bestmove" in it would have come before the reply.
  EXPECT_EQ(out.find("bestmove"), std::string::npos) << "isready must not end the search";
  engine.send("stop\n");
  EXPECT_NE(engine.readUntil("bestmove ", 2000).find("bestmove "), std::string::npos);
}

TEST_F(SearchE2E, WaitReturnsOnceTheSearchHasEnded) {
  // All four commands go out together and nothing sends "stop": the order of the replies alone
  // shows that "wait" held back "isready".
  engine.send("position startpos\ngo depth 6\nwait\nisready\n");
  const std::string out = engine.readUntil("readyok\r\n");
  // The best move is printed before "wait" lets "isready" through.
  const size_t best = out.find("bestmove "), ready = out.find("readyok");
  ASSERT_NE(best, std::string::npos);
  EXPECT_LT(best, ready);
}

TEST_F(SearchE2E, EveryLimitEndsTheSearchByItself) {
  struct Case {
    const char* go;
    // Upper bound from just before the send until the answer line has been read. The read itself
    // gets 2000 ms more: "go movetime 300" must answer within 1500 ms but is waited for up to
    // 3500.
    int withinMs;
  };
  const Case cases[] = {
      {"go depth 5", 5000},
      {"go nodes 20000", 5000},
      {"go movetime 300", 1500},
      {"go wtime 2000 btime 2000", 1500},
      {"go wtime -100 btime 5000", 1500},  // an overdrawn clock still moves
      {"go", 1500},                        // no clock at all: minimum think time
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.go);
    const long long t0 = nowMs();
    engine.send(std::string("position startpos moves d2d4 g8f6\n") + c.go + "\n");
    const std::string out = engine.readUntil("bestmove ", c.withinMs + 2000);
    // Takes the rest of the answer line, so the next case, on the same engine, starts reading
    // behind it.
    engine.readUntil("\r\n", 1000);
    EXPECT_NE(out.find("bestmove"), std::string::npos);
    EXPECT_LT(nowMs() - t0, c.withinMs);
  }
}

TEST_F(SearchE2E, DepthLimitPrintsOneInfoPerIteration) {
  engine.send("position startpos\ngo depth 4\n");
  const std::string out = engine.readUntil("bestmove ");
  // The blank after the number keeps depth 1 from matching depth 10. A second report for the same
  // depth would make the count 2 and fail.
  for (int d = 1; d <= 4; ++d) EXPECT_EQ(count(out, "info depth " + std::to_string(d) + " "), 1) << out;
  EXPECT_EQ(count(out, "info depth 5 "), 0);
}

TEST_F(SearchE2E, MateLimitStopsAtAProvenMate) {
  engine.send("position fen 8/8/8/6k1/8/8/R7/1R4K1 w - - 0 1\ngo mate 4\n");
  const std::string out = engine.readUntil("bestmove ", 10000);
  EXPECT_NE(out.find("score mate 4 "), std::string::npos) << out;
  EXPECT_NE(out.find("bestmove "), std::string::npos);
}

TEST_F(SearchE2E, PonderWaitsForPonderhitOrStop) {
  engine.send("setoption name Ponder value true\nposition startpos moves e2e4 e7e5\n"
              "go ponder wtime 500 btime 500\n");
  // 700 ms is longer than the whole 500 ms clock, so a ponder search that obeyed the clock would
  // have answered by now.
  EXPECT_EQ(engine.readFor(700).find("bestmove"), std::string::npos) << "ponder search answered unasked";
  engine.send("ponderhit\n");
  EXPECT_NE(engine.readUntil("bestmove ", 3000).find("bestmove "), std::string::npos);
  engine.readUntil("\r\n", 1000);

  // The same again, ended by "stop" instead of "ponderhit".
  engine.send("position startpos moves e2e4 e7e5 g1f3\ngo ponder wtime 500 btime 500\n");
  engine.readFor(300);
  engine.send("stop\n");
  EXPECT_NE(engine.readUntil("bestmove ", 3000).find("bestmove "), std::string::npos);
}

TEST_F(SearchE2E, PositionsWithoutMoves) {
  // Black is checkmated here: depth 0, mate 0 and no move to give.
  engine.send("position fen 7k/6Q1/6K1/8/8/8/8/8 b - - 0 1\ngo depth 3\n");
  EXPECT_NE(engine.readUntil("bestmove NONE\r\n").find("info depth 0 score mate 0\r\nbestmove NONE\r\n"),
            std::string::npos);
  // Stalemate under "go infinite": the answer still waits for "stop".
  engine.send("position fen 7k/5Q2/6K1/8/8/8/8/8 b - - 0 1\ngo infinite\n");
  const std::string before = engine.readFor(300);
  EXPECT_EQ(before.find("bestmove"), std::string::npos);
  engine.send("stop\n");
  const std::string after = engine.readUntil("bestmove NONE\r\n", 2000);
  // The info line may arrive in either read, so the two are joined before comparing. Equality also
  // rules out extra output such as a second answer.
  EXPECT_EQ(before + after, "info depth 0 score cp 0\r\nbestmove NONE\r\n");
}

TEST_F(SearchE2E, GoDuringAnInfiniteSearchEndsItInsteadOfHanging) {
  engine.send("position startpos\ngo infinite\n");
  engine.readFor(200);
  engine.send("go depth 2\n");
  const std::string first = engine.readUntil("bestmove ", 3000);
  engine.readUntil("\r\n", 1000);
  const std::string second = engine.readUntil("bestmove ", 3000);
  EXPECT_NE(first.find("bestmove "), std::string::npos);
  // This text begins after the first answer, so the depth 2 line can't come from the infinite
  // search.
  EXPECT_NE(second.find("info depth 2 "), std::string::npos) << second;
  EXPECT_NE(second.find("bestmove "), std::string::npos);
}

// The first move of the last "info depth" line's pv, "" when there is none.
std::string lastPvMove(const std::string& out) {
  std::string move;
  for (size_t at = out.find("info depth "); at != std::string::npos; at = out.find("info depth ", at + 1)) {
    const size_t lineEnd = out.find("\r\n", at);
    const size_t pv = out.find(" pv ", at);
    // The search for " pv " isn't limited to this line. A hit beyond its end belongs to a later
    // line, so a report without a pv is skipped and the earlier move kept.
    if (pv == std::string::npos || pv > lineEnd) continue;
    move = out.substr(pv + 4, out.find_first_of(" \r", pv + 4) - (pv + 4));
  }
  return move;
}

// Whatever ends a search, and however early, the move played has been
// searched: a completed depth is reported before it and its line starts
// with that move. Sent in one write, the ending command reaches the engine
// while the first iteration may still run.
TEST(SearchE2EEarlyEnd, TheBestMoveComesFromACompletedIteration) {
  const char* cases[] = {
      "go ponder wtime 2000 btime 2000\nponderhit\n",
      "go wtime 10000 btime 10000\nstop\n",
      "go ponder wtime 10000 btime 10000\nstop\n",
      "go infinite\nstop\n",
      "go infinite\nquit\n",
      "go movetime 1\n",
      "go nodes 1\n",
      "go depth 1\n",
  };
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    // One engine per case, since the "quit" case ends its process.
    EngineProcess engine;
    ASSERT_TRUE(engine.started());
    engine.send(std::string("position startpos moves e2e4 e7e5\n") + c);
    std::string out = engine.readUntil("bestmove ");
    out += engine.readUntil("\r\n");
    ASSERT_NE(out.find("bestmove "), std::string::npos) << out;
    const size_t info = out.find("info depth ");
    ASSERT_NE(info, std::string::npos) << out;
    // 11 is the length of "info depth ". The first report must be for depth 1 or more; depth 0 is
    // what a position without moves prints.
    EXPECT_GE(std::atoi(out.c_str() + info + 11), 1) << out;
    EXPECT_EQ(bestMoveOf(out), lastPvMove(out)) << out;
    engine.send("quit\n");
    EXPECT_EQ(engine.waitExit(), 0);
  }
}

TEST(SearchE2EQuit, QuitDuringASearchPrintsTheBestMoveFirst) {
  EngineProcess engine;
  ASSERT_TRUE(engine.started());
  engine.send("position startpos\ngo infinite\n");
  engine.readFor(300);
  engine.send("quit\n");
  // Reads until the output closes, so everything printed on the way out is included.
  const std::string out = engine.readToEnd(3000);
  EXPECT_NE(out.find("bestmove "), std::string::npos);
  EXPECT_EQ(engine.waitExit(), 0);
}

// Plays a game against itself, checking every move through the engine's own
// move parser: "position ... moves" answers "error: illegal move" for a move
// that is not legal.
// Returns the number of plies played.
int playSelf(EngineProcess& engine, const std::string& setup, const std::string& go, int maxPlies) {
  // Each move is added with a blank before it, ready to follow "moves".
  std::string moves;
  int ply = 0;
  // Only "NONE", a failure or maxPlies ends the game; draws by repetition or the fifty-move rule
  // are not looked for here. A break leaves `ply` uncounted, so "NONE" at ply 37 returns 37.
  for (; ply < maxPlies; ++ply) {
    engine.send("position startpos" + (moves.empty() ? "" : " moves" + moves) + "\n" + go + "\n");
    const std::string out = engine.readUntil("bestmove ", 20000);
    const std::string rest = engine.readUntil("\r\n", 5000);
    EXPECT_NE(out.find("bestmove "), std::string::npos) << "no answer at ply " << ply << " after" << moves;
    if (out.find("bestmove ") == std::string::npos) break;
    // `out` stops right after "bestmove " and the move itself is in `rest`, so both are needed.
    const std::string best = bestMoveOf(out + rest);
    if (best == "NONE") {
      // Mate or stalemate: the previous position must have been final.
      EXPECT_NE(out.find("info depth 0 score "), std::string::npos);
      break;
    }
    EXPECT_GE(best.size(), 4u) << out + rest;
    moves += " " + best;
    // "isready" marks the end of the reply: an error about the move list comes before "readyok"
    // and lands in `check`.
    engine.send("position startpos moves" + moves + "\nisready\n");
    const std::string check = engine.readUntil("readyok\r\n");
    EXPECT_EQ(check.find("error"), std::string::npos) << setup << ": illegal " << best << " after" << moves;
    // EXPECT doesn't stop the loop, and playing on from an illegal move would only repeat the
    // failure.
    if (check.find("error") != std::string::npos) break;
  }
  return ply;
}

TEST(SearchE2ESelfPlay, GamesAtFixedDepthAndNodesStayLegal) {
  struct Case {
    const char* setup;
    const char* go;
    int plies;
  };
  const Case cases[] = {
      {"setoption name Threads value 1", "go depth 4", 160},
      {"setoption name Threads value 3", "go nodes 3000", 160},
      {"setoption name MultiPV value 3", "go depth 3", 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setup);
    EngineProcess engine;
    ASSERT_TRUE(engine.started());
    // Waiting for "readyok" makes sure the option and the new game are in effect before the first
    // move; `playSelf` uses `setup` only in its failure message.
    engine.send(std::string(c.setup) + "\nucinewgame\nisready\n");
    engine.readUntil("readyok\r\n");
    // Sanitizer builds play at most 30 plies, still well above the 10 that must be exceeded.
    const int played = playSelf(engine, c.setup, c.go, sanitizedBuild() ? 30 : c.plies);
    EXPECT_GT(played, 10);
    engine.send("quit\n");
    EXPECT_EQ(engine.waitExit(), 0);
  }
}

}  // namespace
}  // namespace tarq_e2e
