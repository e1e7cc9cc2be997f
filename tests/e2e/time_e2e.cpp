// Time and search control through the protocol: clocks, fixed move time,
// node limits, pondering, several lines, restricted root moves, commands
// that arrive while a search runs, and games on a real clock between two
// engines, with both clocks kept by the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine_process.h"

namespace tarq_e2e {
namespace {

std::string bestMoveOf(const std::string& out) {
  const size_t at = out.rfind("bestmove ");
  if (at == std::string::npos) return "";
  const size_t end = out.find_first_of(" \r\n", at + 9);
  return out.substr(at + 9, end - (at + 9));
}

std::vector<std::string> lines(const std::string& out) {
  std::vector<std::string> v;
  size_t start = 0;
  for (size_t end; (end = out.find("\r\n", start)) != std::string::npos; start = end + 2)
    v.push_back(out.substr(start, end - start));
  return v;
}

// The number after " word " in line, or -1.
long long field(const std::string& line, const std::string& word) {
  const size_t at = line.find(" " + word + " ");
  return at == std::string::npos ? -1 : std::atoll(line.c_str() + at + word.size() + 2);
}

// Extra milliseconds for scheduling and the slower sanitizer build.
int slack() { return sanitizedBuild() ? 600 : 150; }

class TimeE2E : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(engine.started());
    engine.readUntil(START_LINE);
  }
  void TearDown() override {
    engine.send("quit\n");
    EXPECT_EQ(engine.waitExit(), 0);
  }
  // Sends the commands and "go ...", returns everything up to the end of
  // the bestmove line and the milliseconds from the "go" to it.
  std::string search(const std::string& setup, const std::string& go, long long& ms, int timeoutMs = 20000) {
    if (!setup.empty()) {
      engine.send(setup + "\nisready\n");
      engine.readUntil("readyok\r\n");
    }
    const long long t0 = nowMs();
    engine.send(go + "\n");
    std::string out = engine.readUntil("bestmove ", timeoutMs);
    ms = nowMs() - t0;
    out += engine.readUntil("\r\n", 2000);
    return out;
  }
  EngineProcess engine;
};

TEST_F(TimeE2E, ClockMoveTimeAndNodeLimits) {
  long long ms = 0;
  // Two seconds on the clock: the budget is 34 ms to aim at, 114 ms at most.
  std::string out = search("position startpos moves e2e4 e7e5", "go wtime 2000 btime 2000", ms);
  EXPECT_NE(bestMoveOf(out), "");
  EXPECT_LT(ms, 114 + slack()) << out;

  // An increment is used too: 80 ms to aim at, 405 at most.
  out = search("", "go wtime 2000 btime 2000 winc 50 binc 50", ms);
  EXPECT_NE(bestMoveOf(out), "");
  EXPECT_LT(ms, 405 + slack()) << out;

  // Black's clock counts when black is to move.
  out = search("position startpos moves e2e4", "go wtime 100000 btime 1000", ms);
  EXPECT_LT(ms, 20 + slack()) << "a 1 s clock leaves only the minimum think time";

  out = search("position startpos moves d2d4", "go movetime 300", ms);
  EXPECT_NE(bestMoveOf(out), "");
  EXPECT_GE(ms, 290) << "a fixed move time is used in full";
  EXPECT_LT(ms, 300 + slack());

  // The node count of the last report: at the limit, past it by no more
  // than one countdown (a sixth of what was left, plus 40) per thread. With
  // helpers the last report may come before the stop: any thread can see
  // the limit pass while the main thread sits between two iterations, its
  // report printed and the next not started. That the limit sums all
  // threads is checked on the counters directly (TimeCheck tests).
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    out = search("setoption name Threads value " + std::to_string(threads) + "\nposition startpos moves d2d4 g8f6",
                 "go nodes 20000", ms);
    long long nodes = -1;
    for (const std::string& l : lines(out))
      if (l.rfind("info depth ", 0) == 0) nodes = field(l, "nodes");
    if (threads == 1) {
      EXPECT_GE(nodes, 20000) << out;
    }
    EXPECT_LE(nodes, 20000 + threads * (20000 / 6 + 40)) << out;
  }
}

TEST_F(TimeE2E, SingleLegalMoveNeedsOneIterationOnTheClockOnly) {
  const std::string position = "position fen k7/8/8/8/8/pp6/1P3q2/7K w - - 0 1";  // only b2a3
  long long ms = 0;
  std::string out = search(position, "go wtime 60000 btime 60000", ms);
  EXPECT_EQ(bestMoveOf(out), "b2a3");
  EXPECT_NE(out.find("info depth 1 "), std::string::npos) << out;
  EXPECT_EQ(out.find("info depth 2 "), std::string::npos) << out;
  EXPECT_LT(ms, slack());

  out = search("", "go depth 5", ms);
  EXPECT_NE(out.find("info depth 5 "), std::string::npos) << "a depth limit is searched in full";

  engine.send("go infinite\n");
  EXPECT_EQ(engine.readFor(300).find("bestmove"), std::string::npos) << "analysis waits for stop";
  engine.send("stop\n");
  EXPECT_NE(engine.readUntil("bestmove b2a3", 2000).find("bestmove b2a3"), std::string::npos);
  engine.readUntil("\r\n", 1000);
}

TEST_F(TimeE2E, PonderhitContinuesOnTheOwnClock) {
  engine.send("setoption name Ponder value true\n");
  long long ms = 0;
  // 5 s on the clock: at most 503 ms counted from "go". The ponder search
  // ignores that until "ponderhit", which then finds the budget spent.
  engine.send("position startpos moves e2e4 e7e5\ngo ponder wtime 5000 btime 5000\n");
  EXPECT_EQ(engine.readFor(800).find("bestmove"), std::string::npos) << "pondering answered unasked";
  long long t0 = nowMs();
  engine.send("ponderhit\n");
  std::string out = engine.readUntil("bestmove ", 3000);
  EXPECT_LT(nowMs() - t0, slack()) << "the budget had run out while pondering";
  out += engine.readUntil("\r\n", 1000);
  EXPECT_NE(bestMoveOf(out), "");

  // An early ponderhit: the search goes on until its own budget says stop,
  // within the maximum of 2460 ms for 20 s (optimum 495 with Ponder on).
  // The bound is wide: the fault it catches spends the 20 s clock, while a
  // starved process on a busy machine loses a second or more to the
  // scheduler after 2.5 s of searching (seen under the sanitizers).
  t0 = nowMs();
  engine.send("position startpos moves e2e4 e7e5 g1f3\ngo ponder wtime 20000 btime 20000\n");
  EXPECT_EQ(engine.readFor(100).find("bestmove"), std::string::npos);
  engine.send("ponderhit\n");
  out = engine.readUntil("bestmove ", 2460 + 5 * slack());
  ms = nowMs() - t0;
  EXPECT_GT(ms, 150) << "ponderhit must not end a search with time left";
  EXPECT_LT(ms, 2460 + 4 * slack());
  out += engine.readUntil("\r\n", 1000);
  EXPECT_NE(bestMoveOf(out), "");

  // "stop" during pondering answers at once with a move.
  engine.send("position startpos moves d2d4\ngo ponder wtime 60000 btime 60000\n");
  engine.readFor(200);
  t0 = nowMs();
  engine.send("stop\n");
  out = engine.readUntil("bestmove ", 3000);
  EXPECT_LT(nowMs() - t0, slack());
  out += engine.readUntil("\r\n", 1000);
  EXPECT_NE(bestMoveOf(out), "");
}

TEST_F(TimeE2E, MultiPvPrintsEveryLineAtEveryDepth) {
  long long ms = 0;
  const std::string out = search("setoption name MultiPV value 3\nposition startpos", "go depth 6", ms);
  std::vector<std::string> info;
  for (const std::string& l : lines(out))
    if (l.rfind("info depth ", 0) == 0) info.push_back(l);
  ASSERT_EQ(info.size(), 18u) << out;
  for (size_t i = 0; i < info.size(); ++i) {
    EXPECT_EQ(field(info[i], "depth"), long(i / 3 + 1)) << info[i];
    EXPECT_EQ(field(info[i], "multipv"), long(i % 3 + 1)) << info[i];
  }
  // The three lines start with three different moves.
  auto firstMove = [](const std::string& l) { return l.substr(l.find(" pv ") + 4, 4); };
  EXPECT_NE(firstMove(info[15]), firstMove(info[16]));
  EXPECT_NE(firstMove(info[16]), firstMove(info[17]));
  EXPECT_NE(firstMove(info[15]), firstMove(info[17]));
  EXPECT_EQ(bestMoveOf(out), firstMove(info[15]));
}

TEST_F(TimeE2E, SearchmovesRestrictsTheRoot) {
  struct {
    const char* setup;
    const char* go;
    std::vector<std::string> allowed;
  } cases[] = {
      {"position startpos", "go depth 5 searchmoves a2a3 h2h4", {"a2a3", "h2h4"}},
      {"position startpos", "go nodes 5000 searchmoves g1h3", {"g1h3"}},
      // Only one move, and other limits after the list still count.
      {"setoption name MultiPV value 3\nposition startpos moves e2e4", "go searchmoves a7a6 b7b6 depth 4",
       {"a7a6", "b7b6"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.go);
    long long ms = 0;
    const std::string out = search(c.setup, c.go, ms);
    const std::string best = bestMoveOf(out);
    EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), best), c.allowed.end()) << out;
    for (const std::string& l : lines(out)) {
      if (l.rfind("info depth ", 0) != 0) continue;
      const std::string first = l.substr(l.find(" pv ") + 4, 4);
      EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), first), c.allowed.end()) << l;
      EXPECT_LE(field(l, "multipv"), long(c.allowed.size())) << l;
    }
  }
}

// A command that needs the engine idle, sent while "go infinite" (or a
// ponder search) runs: the search is stopped and its move printed first,
// then the command runs; the engine stays responsive.
TEST_F(TimeE2E, CommandsDuringASearchStopItFirst) {
  struct {
    const char* go;
    const char* command;
    const char* then;  // expected in the output after the best move
  } cases[] = {
      {"go infinite", "go depth 3", "info depth 3 "},
      {"go ponder wtime 60000 btime 60000", "go depth 3", "info depth 3 "},
      {"go wtime 600000 btime 600000", "go depth 2", "info depth 2 "},
      {"go infinite", "ucinewgame\nisready", "readyok\r\n"},
      {"go infinite", "perft 2", "Nodes searched  : 400\r\n"},
      {"go ponder wtime 1000 btime 1000", "bench 16 1 3", "Nodes searched  : "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.go) + " / " + c.command);
    engine.send(std::string("position startpos\n") + c.go + "\n");
    EXPECT_EQ(engine.readFor(300).find("bestmove"), std::string::npos);
    engine.send(std::string(c.command) + "\n");
    const std::string first = engine.readUntil("bestmove ", 3000);
    EXPECT_NE(first.find("bestmove "), std::string::npos);
    const std::string rest = engine.readUntil(c.then, 20000);
    EXPECT_NE(rest.find(c.then), std::string::npos) << rest;
    engine.send("wait\nisready\n");
    EXPECT_NE(engine.readUntil("readyok\r\n", 20000).find("readyok\r\n"), std::string::npos);
  }
}

// ---- games on a real clock ----

struct GameSetup {
  int whiteThreads, blackThreads;
  int baseMs, incMs, maxPlies;
};

// Plays one game between two engines; the test keeps both clocks and
// charges each side the time from its "go" to its best move. Fails on a
// loss on time, a missing answer or an illegal move (checked by the
// opponent's move parser, which answers "error: illegal move").
void playClockGame(const GameSetup& g) {
  EngineProcess white, black;
  ASSERT_TRUE(white.started() && black.started());
  EngineProcess* side[2] = {&white, &black};
  const int threads[2] = {g.whiteThreads, g.blackThreads};
  // The test's clock also counts the pipes and, on a busy machine, the wait
  // for a processor: as a GUI user would, tell the engines what that may
  // cost a move.
  const std::string overhead = sanitizedBuild() ? "200" : "100";
  for (int s = 0; s < 2; ++s) {
    side[s]->send("setoption name Threads value " + std::to_string(threads[s]) +
                  "\nsetoption name MoveOverhead value " + overhead + "\nucinewgame\nisready\n");
    ASSERT_NE(side[s]->readUntil("readyok\r\n").find("readyok"), std::string::npos);
  }
  long long clock[2] = {g.baseMs, g.baseMs};
  long long lowest[2] = {g.baseMs, g.baseMs};
  std::string moves;
  int ply = 0;
  for (; ply < g.maxPlies; ++ply) {
    const int s = ply % 2;
    EngineProcess& e = *side[s];
    const std::string position = "position startpos" + (moves.empty() ? "" : " moves" + moves) + "\n";
    const std::string go = "go wtime " + std::to_string(clock[0]) + " btime " + std::to_string(clock[1]) +
                           " winc " + std::to_string(g.incMs) + " binc " + std::to_string(g.incMs) + "\n";
    const long long t0 = nowMs();
    e.send(position + go);
    std::string out = e.readUntil("bestmove ", int(clock[s]) + 2000);
    const long long used = nowMs() - t0;
    out += e.readUntil("\r\n", 2000);
    ASSERT_NE(out.find("bestmove "), std::string::npos) << "no answer at ply " << ply << " after" << moves;
    EXPECT_EQ(out.find("error"), std::string::npos) << out;
    clock[s] -= used;
    lowest[s] = std::min(lowest[s], clock[s]);
    ASSERT_GE(clock[s], 0) << (s ? "black" : "white") << " lost on time at ply " << ply << " using " << used
                           << " ms after" << moves;
    clock[s] += g.incMs;
    const std::string best = bestMoveOf(out);
    if (best == "NONE") break;  // mated or stalemated
    moves += " " + best;
    EngineProcess& other = *side[1 - s];
    other.send("position startpos moves" + moves + "\nisready\n");
    const std::string check = other.readUntil("readyok\r\n");
    ASSERT_EQ(check.find("error"), std::string::npos) << "illegal " << best << " after" << moves;
  }
  EXPECT_GT(ply, 20) << moves;
  // The margin, for whoever tunes the time management.
  std::printf("clock game %d+%d, threads %d/%d: %d plies, lowest clock %lld / %lld ms\n", g.baseMs, g.incMs,
              g.whiteThreads, g.blackThreads, ply, lowest[0], lowest[1]);
  for (EngineProcess* e : side) {
    e->send("quit\n");
    EXPECT_EQ(e->waitExit(), 0);
  }
}

// Two short games by default (a few seconds); TARQ_CLOCK_GAMES=N plays N
// games, alternating the set-ups below, on a longer clock.
TEST(ClockGames, NoLossOnTimeNoIllegalMove) {
  const char* env = std::getenv("TARQ_CLOCK_GAMES");
  const int extra = env ? std::atoi(env) : 0;
  const int plies = sanitizedBuild() ? 40 : 100;
  std::vector<GameSetup> games = {{1, 1, 2000, 50, plies}, {4, 4, 2000, 50, plies}};
  const GameSetup longer[] = {{1, 4, 10000, 100, 200}, {4, 1, 10000, 100, 200}, {4, 4, 3000, 0, 200},
                              {1, 1, 1000, 10, 200}};
  if (extra > 0) {
    games.clear();
    for (int i = 0; i < extra; ++i) games.push_back(longer[i % 4]);
  }
  for (const GameSetup& g : games) {
    SCOPED_TRACE(testing::Message() << "threads " << g.whiteThreads << " vs " << g.blackThreads << ", "
                                    << g.baseMs << "+" << g.incMs);
    playClockGame(g);
  }
}

}  // namespace
}  // namespace tarq_e2e
