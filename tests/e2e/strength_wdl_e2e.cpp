// Options for players through the real binary: the "wdl" field of
// UCI_ShowWDL (its place in the line, its sum, the certain cases) and the
// weakened play of UCI_LimitStrength / UCI_Elo (legal, within its budget
// and the clock, reproducible, and weaker in the way it promises).
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine_process.h"

namespace tarq_e2e {
namespace {

std::vector<std::string> infoLines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("info depth", 0) == 0 && line.find(" score ") != std::string::npos) lines.push_back(line);
  return lines;
}

std::string run(const std::string& commands) {
  RunResult r = runEngineWith(commands + "quit\n");
  EXPECT_EQ(r.exitCode, 0) << commands;
  return r.output;
}

TEST(ShowWdl, OffByDefaultAndRightAfterTheScoreWhenOn) {
  for (const std::string& line : infoLines(run("go depth 6\nwait\n")))
    EXPECT_EQ(line.find(" wdl "), std::string::npos) << line;

  // MultiPV with aspiration bounds on a sharp position: every line, bounded
  // or not, has its three numbers between the score and the rest.
  const std::regex shape(R"(score (cp|mate) -?\d+ wdl (\d+) (\d+) (\d+)( lowerbound| upperbound)? nodes )");
  const std::string out = run(
      "setoption name UCI_ShowWDL value true\nsetoption name MultiPV value 3\n"
      "position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1\ngo depth 9\nwait\n");
  const std::vector<std::string> lines = infoLines(out);
  ASSERT_GE(lines.size(), 9u) << out;
  for (const std::string& line : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(line, m, shape)) << line;
    EXPECT_EQ(std::stoi(m[2]) + std::stoi(m[3]) + std::stoi(m[4]), 1000) << line;
  }
  // Turned off again, the field goes.
  for (const std::string& line : infoLines(run("setoption name UCI_ShowWDL value true\n"
                                               "setoption name uci_showwdl value false\ngo depth 4\nwait\n")))
    EXPECT_EQ(line.find(" wdl "), std::string::npos) << line;
}

TEST(ShowWdl, ProvenResultsAreCertain) {
  struct Case {
    const char* fen;
    const char* depth;
    const char* expected;  // in the last info line
  } cases[] = {
      {"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", "4", "score mate 1 wdl 1000 0 0 "},
      {"k7/8/1K6/8/8/8/8/7R b - - 0 1", "4", "score mate -1 wdl 0 0 1000 "},  // mated next move
      {"R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1", "1", "info depth 0 score mate 0 wdl 0 0 1000\r"},  // mated
      {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", "1", "info depth 0 score cp 0 wdl 0 1000 0\r"},        // stalemate
  };
  for (const Case& c : cases) {
    const std::string out = run(std::string("setoption name UCI_ShowWDL value true\nposition fen ") + c.fen +
                                "\ngo depth " + c.depth + "\nwait\n");
    const std::vector<std::string> lines = infoLines(out);
    ASSERT_FALSE(lines.empty()) << out;
    EXPECT_NE((lines.back() + "\n").find(c.expected), std::string::npos) << c.fen << "\n" << out;
  }
}

TEST(ShowWdl, TablebaseDrawIsCertain) {
  const std::string dir = std::string(TARQ_SHARED_DIR) + "/syzygy";
  if (!std::filesystem::exists(dir + "/KNvK.rtbw")) GTEST_SKIP() << "no tablebase files in " << dir;
  // Knight against bare king: the tables say draw whatever the evaluation thinks.
  const std::string out = run("setoption name UCI_ShowWDL value true\nsetoption name SyzygyPath value " + dir +
                              "\nposition fen 8/8/8/8/8/5k2/8/2N1K3 w - - 0 1\ngo depth 6\nwait\n");
  const std::vector<std::string> lines = infoLines(out);
  ASSERT_FALSE(lines.empty()) << out;
  for (const std::string& line : lines) EXPECT_NE(line.find(" wdl 0 1000 0 "), std::string::npos) << line;
}

const char* LIMITED = "setoption name UCI_LimitStrength value true\n";

std::string eloOption(int elo) { return "setoption name UCI_Elo value " + std::to_string(elo) + "\n"; }

// Every "bestmove" word of the output, in order.
std::vector<std::string> bestMoves(const std::string& out) {
  std::vector<std::string> moves;
  for (size_t at = out.find("bestmove "); at != std::string::npos; at = out.find("bestmove ", at + 1))
    moves.push_back(out.substr(at + 9, out.find_first_of(" \r", at + 9) - at - 9));
  return moves;
}

long long lastNodes(const std::string& out) {
  const size_t at = out.rfind(" nodes ");
  return at == std::string::npos ? -1 : std::stoll(out.substr(at + 7));
}

TEST(LimitStrength, PlaysLegalMovesWithinItsBudget) {
  struct Position {
    const char* setup;
    bool mateInOne;  // found, whatever the weakening
  } positions[] = {
      {"startpos", false},
      {"fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", false},
      {"fen 4k3/8/8/8/8/8/4p3/4K3 w - - 0 1", false},  // few moves
      {"fen 6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", true},
      {"fen rnbqkbnr/pppp1ppp/8/4p3/6P1/5P2/PPPPP2P/RNBQKBNR b KQkq - 0 2", true},
  };
  std::string perft;
  for (const Position& p : positions) perft += std::string("position ") + p.setup + "\nperft 1\n";
  std::vector<std::string> legal;  // each position's "perft 1" listing
  const std::string listings = run(perft);
  for (size_t at = 0, end; (end = listings.find("Nodes/second", at)) != std::string::npos; at = end + 1)
    legal.push_back(listings.substr(at, end - at));
  ASSERT_EQ(legal.size(), std::size(positions));

  // One session per Elo, the positions in turn.
  for (int elo : {1300, 2000, 2850}) {
    std::string session = LIMITED + eloOption(elo);
    for (const Position& p : positions) session += std::string("position ") + p.setup + "\ngo wtime 60000 btime 60000\nwait\n";
    const std::string out = run(session);
    const std::vector<std::string> played = bestMoves(out);
    ASSERT_EQ(played.size(), std::size(positions)) << out;
    size_t from = 0;
    for (size_t k = 0; k < std::size(positions); ++k) {
      const Position& p = positions[k];
      const size_t to = out.find("bestmove ", from);
      const std::string search = out.substr(from, to - from);
      from = to + 1;
      EXPECT_NE(legal[k].find(played[k] + " : 1\r\n"), std::string::npos) << elo << " " << p.setup << "\n" << search;
      if (p.mateInOne) {
        EXPECT_NE(search.find("score mate 1 "), std::string::npos) << search;
      }
      // The budget, not the minute on the clock, ends the search (a few
      // thousand nodes at the bottom, over a hundred thousand at the top).
      EXPECT_LT(lastNodes(search), elo == 1300 ? 5000 : 200000) << elo << " " << p.setup << "\n" << search;
    }
  }
  EXPECT_EQ(bestMoves(run(LIMITED + std::string("position fen 6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1\n"
                                                "go wtime 60000 btime 60000\nwait\n"))),
            std::vector<std::string>{"a1a8"});
}

TEST(LimitStrength, ReproducibleAndWeakerBelow) {
  // Twenty searches of one position: the same in every run of the program,
  // more than one move at the bottom of the range, only the searched best
  // at the top (the last line of each search shows it).
  const std::string setup = "position startpos\n";
  std::string repeat;
  for (int i = 0; i < 20; ++i) repeat += "go wtime 60000 btime 60000\nwait\n";
  const std::string low = run(LIMITED + eloOption(1300) + setup + repeat);
  EXPECT_EQ(bestMoves(run(LIMITED + eloOption(1300) + setup + repeat)), bestMoves(low));
  const std::vector<std::string> lowMoves = bestMoves(low);
  ASSERT_EQ(lowMoves.size(), 20u);
  EXPECT_GT(std::set<std::string>(lowMoves.begin(), lowMoves.end()).size(), 1u) << low;
  // Whichever line is played, the last line before "bestmove" is its own:
  // the score and win/draw/loss a GUI shows are those of the move played.
  for (size_t at = 0, k = 0; k < lowMoves.size(); ++k) {
    const size_t end = low.find("bestmove ", at);
    const std::vector<std::string> info = infoLines(low.substr(at, end - at));
    ASSERT_FALSE(info.empty()) << low.substr(at, end - at);
    EXPECT_NE(info.back().find(" multipv 1 "), std::string::npos) << info.back();
    EXPECT_NE(info.back().find(" pv " + lowMoves[k]), std::string::npos) << info.back();
    at = end + 1;
  }

  const std::string high = run(LIMITED + eloOption(2850) + setup + "go wtime 60000 btime 60000\nwait\n");
  const std::vector<std::string> info = infoLines(high);
  ASSERT_FALSE(info.empty());
  EXPECT_NE(info.back().find(" pv " + bestMoves(high).at(0)), std::string::npos) << high;
  // A bench in between leaves the weakening on.
  const std::string afterBench = run(LIMITED + eloOption(1300) + "bench 16 1 4\n" + setup + repeat);
  EXPECT_EQ(bestMoves(afterBench).size(), 20u);
  EXPECT_LT(lastNodes(afterBench), 5000) << afterBench.substr(afterBench.size() - 300);
  // Only the lines asked for are printed, though more are searched.
  EXPECT_EQ(high.find("multipv 2"), std::string::npos) << high;
}

TEST(LimitStrength, AnalysisWaitsForStop) {
  // Infinite analysis and pondering end at the budget but answer only when
  // told to: a "bestmove" before "stop" or "ponderhit" breaks the protocol.
  EngineProcess e;
  e.readUntil(START_LINE);
  e.send(std::string(LIMITED) + eloOption(1300) + "position startpos\n");
  // Infinite analysis ends at the budget but answers only on "stop".
  e.send("go infinite\n");
  EXPECT_EQ(e.readFor(500).find("bestmove"), std::string::npos);
  e.send("stop\n");
  EXPECT_NE(e.readUntil("bestmove ").find("bestmove "), std::string::npos);
  e.send("position startpos moves e2e4\ngo ponder wtime 60000 btime 60000\n");
  EXPECT_EQ(e.readFor(500).find("bestmove"), std::string::npos);
  e.send("ponderhit\n");
  EXPECT_NE(e.readUntil("bestmove ").find("bestmove "), std::string::npos);
  e.send("quit\n");
  EXPECT_EQ(e.waitExit(), 0);
}

}  // namespace
}  // namespace tarq_e2e
