// The command loop seen from outside: exact bytes on stdout, exit codes,
// the command line, the log file and hostile input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>

#include "engine_process.h"
#include "nnue/evalchoice.h"

namespace tarq_e2e {
namespace {

// The evaluation default is the engine's own constant: flipping it must not
// need an edit here.
const std::string UCI_ANSWER =
    "id name Tarq 2.00 x64\r\n"
    "id author Tarq\r\n"
    "option name Hash type spin default 16 min 1 max 131071\r\n"
    "option name LargePages type check default false\r\n"
    "option name Threads type spin default 1 min 1 max 256\r\n"
    "option name NodeAffinity type string default all\r\n"
    "option name Priority type combo default none var none var normal var low var idle\r\n"
    "option name LogFile type string default <empty>\r\n"
    "option name TTFile type string default <empty>\r\n"
    "option name TTSave type button\r\n"
    "option name TTLoad type button\r\n"
    "option name Clear Hash type button\r\n"
    "option name Ponder type check default false\r\n"
    "option name UCI_Chess960 type check default false\r\n"
    "option name MultiPV type spin default 1 min 1 max 224\r\n"
    "option name Contempt type spin default 12 min -100 max 100\r\n"
    "option name MoveOverhead type spin default 30 min 0 max 5000\r\n"
    "option name MinThinkTime type spin default 20 min 0 max 5000\r\n"
    "option name SlowMover type spin default 84 min 10 max 1000\r\n"
    "option name SyzygyProbeDepth type spin default 1 min 1 max 100\r\n"
    "option name SyzygyProbeLimit type spin default 6 min 0 max 6\r\n"
    "option name Syzygy50MoveRule type check default true\r\n"
    "option name SyzygyPath type string default <empty>\r\n"
    "option name OwnBook type check default false\r\n"
    "option name BookFile type string default <empty>\r\n"
    "option name BestBookMove type check default false\r\n"
    "option name BookDepth type spin default 100 min -10 max 100\r\n"
    "option name EvalFile type string default <empty>\r\n"
    "option name ClassicalEval type check default " +
    std::string(tarq::CLASSICAL_EVAL_DEFAULT ? "true" : "false") + "\r\n" +
    "option name UCI_ShowWDL type check default false\r\n"
    "option name UCI_LimitStrength type check default false\r\n"
    "option name UCI_Elo type spin default 1500 min 1300 max 2850\r\n"
    "uciok\r\n";

// Output of a session after the start line; the session must end with exit 0.
std::string answer(const std::string& input) {
  RunResult r = runEngineWith(input);
  EXPECT_EQ(r.exitCode, 0) << "input: " << input.substr(0, 200);
  EXPECT_EQ(r.output.rfind(START_LINE, 0), 0u) << "no start line first";
  return r.output.size() >= std::strlen(START_LINE) ? r.output.substr(std::strlen(START_LINE)) : r.output;
}

// The "Nodes searched" figure of the last perft in the output, or -1.
long long perftTotal(const std::string& output) {
  size_t at = output.rfind("Nodes searched  : ");
  if (at == std::string::npos) return -1;
  return std::stoll(output.substr(at + 18));
}

TEST(Session, StartLineBeforeInputAndExitCodes) {
  // Nothing sent yet: the start line must already be there.
  EngineProcess e;
  ASSERT_TRUE(e.started());
  EXPECT_EQ(e.readUntil(START_LINE), START_LINE);
  e.send("quit\nisready\n");  // nothing after quit runs
  EXPECT_EQ(e.waitExit(), 0);
  EXPECT_EQ(e.readToEnd(), "");

  EXPECT_EQ(runEngineWith("").output, START_LINE);  // end of input at once
  EXPECT_EQ(runEngineWith("").exitCode, 0);
  // The end of input ends the last line too.
  EXPECT_EQ(answer("isready\nisrea"), "readyok\r\nerror: unknown command isrea\r\n");
}

TEST(Session, UciBlockIsExact) {
  EXPECT_EQ(answer("uci\n"), UCI_ANSWER);
  EXPECT_EQ(answer("ucix\n"), UCI_ANSWER);  // prefix match
  EXPECT_EQ(answer("ucinewgame\nisready\n"), "readyok\r\n");
}

TEST(Session, LineSplittingAndCommandWords) {
  struct {
    std::string input;
    std::string output;
  } cases[] = {
      {"  isready\n", "readyok\r\n"},
      {"isreadyx\n", "readyok\r\n"},
      {"isready\r\n", "readyok\r\n"},  // CR LF is one line end
      {"isready", "readyok\r\n"},      // the end of input ends a line
      {"isready\risready\r", "readyok\r\nreadyok\r\n"},  // so does a CR alone
      {"isready\r\rxyz\r\n\r\n", "readyok\r\nerror: unknown command xyz\r\n"},
      {"\xff\xfe abc\n", "error: unknown command \\xff\\xfe\r\n"},  // invalid bytes, escaped
      {"ab\x7f\xc3\xa9-x\n", "error: unknown command ab\\x7f\\xc3\\xa9-x\r\n"},
      {"isready\tisready\n", "readyok\r\n"},  // a tab separates words, it does not end the line
      {std::string("isready\x01isready\x00", 16), "readyok\r\nreadyok\r\n"},  // any control byte ends a line
      {"xyz abc\n", "error: unknown command xyz\r\n"},
      {"xyz\r\n", "error: unknown command xyz\r\n"},
      {"   \n", "error: unknown command \r\n"},  // blanks only
      {"\n\n\n", ""},                            // empty lines are ignored
      {"Isready\n", "error: unknown command Isready\r\n"},  // command words are case-sensitive
      {std::string(100, 'a') + "\n", "error: unknown command " + std::string(64, 'a') + "\r\n"},
      {"stop\nwait\nponderhit\nisready\n", "readyok\r\n"},  // no search: silent
      {"position\n", "error: unknown command \r\n"},
      {"position foo\n", "error: unknown command foo\r\n"},
      {"go foo\n", "error: unexpected token foo\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(answer(c.input), c.output) << "input: " << c.input;
}

// GUIs may put any whitespace between the words of a command.
TEST(Session, TabsAndOtherBlanksSeparateTokens) {
  for (const char* blank : {"\t", "\v", "\f", " \t "}) {
    const std::string b = blank;
    std::string out = answer("position" + b + "startpos" + b + "moves" + b + "e2e4\nperft 1\n");
    EXPECT_EQ(out.find("error"), std::string::npos) << out;
    EXPECT_NE(out.find("e7e5 : 1\r\n"), std::string::npos) << "black to move after 1.e4";

    out = answer("go" + b + "depth" + b + "1\nwait\n");
    EXPECT_NE(out.find("info depth 1 "), std::string::npos) << out;
    EXPECT_EQ(out.find("info depth 2 "), std::string::npos) << "the depth was lost";

    out = answer("setoption name MultiPV" + b + "value 3\ngo depth 1\nwait\n");
    EXPECT_NE(out.find(" multipv 3 "), std::string::npos) << out;

    // The same on the command line.
    EngineProcess e({"position" + b + "startpos" + b + "moves" + b + "e2e4;perft 1"});
    out = e.readToEnd();
    EXPECT_EQ(e.waitExit(), 0);
    EXPECT_NE(out.find("e7e5 : 1\r\n"), std::string::npos) << out;
  }
}

TEST(Session, PerftDepthErrors) {
  struct {
    const char* command;
    const char* output;
  } cases[] = {
      {"perft 0\n", "error: bad depth 0\r\n"},
      {"perft 11\n", "error: bad depth 11\r\n"},
      {"perft -1\n", "error: bad depth -1\r\n"},
      {"perft x\n", "error: bad depth x\r\n"},
      {"perft\n", "error: bad depth \r\n"},
      {"perft -\n", "error: bad depth -\r\n"},
      {"perft 0abcdefghijk\n", "error: bad depth 0abcdefgh\r\n"},
      // Not cut to 32 bits (that would be depth 1).
      {"perft 4294967297\n", "error: bad depth 4294967297\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(answer(c.command), c.output) << c.command;
}

TEST(Session, PerftFromStartAndAfterMoves) {
  std::string out = answer("perft 3\n");
  EXPECT_EQ(perftTotal(out), 8902);
  EXPECT_NE(out.find("e2e4 : 600\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("===========================\r\nTotal time (ms) : "), std::string::npos);

  // The first e2e4 is played, the second is refused.
  out = answer("position startpos moves e2e4 e2e4\nperft 1\n");
  EXPECT_EQ(out.rfind("error: illegal move e2e4\r\n", 0), 0u) << out;
  EXPECT_EQ(out.find("e2e4 : 1"), std::string::npos) << "white's move list after 1.e4?";
  EXPECT_NE(out.find("e7e5 : 1\r\n"), std::string::npos) << out;

  out = answer("position startpos foo\nperft 1\n");
  EXPECT_EQ(out.rfind("error: unexpected token foo\r\n", 0), 0u) << out;
  EXPECT_EQ(perftTotal(out), 20);
}

// perft 8 from the start takes minutes: "stop" and "quit" end it at once
// (no totals, as they would be wrong), "isready" is answered meanwhile, and
// the position is the one before it. Lines other than those wait for its end.
TEST(Session, LongPerftStopsOnStopAndQuit) {
  {
    EngineProcess e;
    e.send("position startpos moves e2e4\nperft 8\nisready\n");
    EXPECT_NE(e.readUntil("readyok\r\n").find("readyok"), std::string::npos) << "isready during perft";
    e.send("stop\nperft 1\n");
    const std::string rest = e.readUntil("Nodes searched  : 20\r\n");
    EXPECT_NE(rest.find("info string perft stopped\r\n"), std::string::npos) << rest;
    EXPECT_EQ(rest.find("Nodes searched"), rest.rfind("Nodes searched")) << "totals of the stopped count: " << rest;
    EXPECT_NE(rest.find("e7e5 : 1\r\n"), std::string::npos) << "not the position after 1.e4: " << rest;
    e.send("quit\n");
    EXPECT_EQ(e.waitExit(), 0);
  }
  {
    EngineProcess e;
    e.send("perft 8\nquit\nisready\n");
    EXPECT_EQ(e.waitExit(), 0);
    const std::string rest = e.readToEnd();
    EXPECT_EQ(rest.find("readyok"), std::string::npos) << rest;
  }
  // "wait" holds the input after it back: the stop behind it comes too late.
  std::string out = answer("perft 5\nwait\nstop\n");
  EXPECT_EQ(perftTotal(out), 4865609) << out;
  // The end of input lets a count finish (it is the answer of a script).
  EXPECT_EQ(perftTotal(answer("perft 5\n")), 4865609);
}

TEST(Session, RejectedFenKeepsThePreviousPosition) {
  const std::string lone = "position fen 8/8/8/8/8/8/8/K6k w - - 0 1\n";
  const char* bad[] = {
      "position fen garbage\n",
      "position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQXq - 0 1\n",
      "position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq z9 0 1\n",
      "position fen QQQQQQQQ/QQQQQQQQ/QQQQQQQQ/QQQQQQQQ/8/8/8/K6k w - - 0 1\n",  // 33 white pieces
      "position fen 8/8/8/8/8/8/8/K6K w - - 0 1\n",
      "position fen 8/8/8/8/8/8/8/K6k\n",
      "position fen 9/8/8/8/8/8/8/K6k w - - 0 1\n",
      "position fen 08/8/8/8/8/8/8/K6k w - - 0 1\n",
      "position fen 8/8/8/8/8/8/8/K6k x - - 0 1\n",
      "position fen 4k3/8/8/8/3pP3/8/8/4K3 b - e4 0 1\n",  // en passant off ranks 3 and 6
      // Castling from f1 would print as f1g1, the king's step: refused in standard chess.
      "position fen r3k2r/8/8/8/8/8/8/R4K1R w KQkq - 0 1\n",
      "position fen\n",
      "position fen 4k3/8/8/8/8/8/8/4K2R w K - 1x 1y\n",  // broken clocks: not half a FEN
  };
  for (const char* b : bad) {
    std::string out = answer(lone + b + "perft 1\n");
    EXPECT_EQ(out.rfind("error: illegal fen\r\n", 0), 0u) << b << out;
    EXPECT_EQ(perftTotal(out), 3) << b;
  }
}

// Hand-edited and GUI-made FENs often keep castling letters of rooks long
// gone, or stop after the castling field. The position sent must be the one
// searched, not the one before it.
TEST(Session, ImperfectFensSetUpThePositionSent) {
  struct {
    const char* fen;
    const char* written;  // by "d"
    const char* from;     // the squares the best move can start from
  } cases[] = {
      {"4k3/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", "[aeh]1"},
      {"4k3/8/8/8/8/8/8/R3K2R w KQkq moves e1f1", "4k3/8/8/8/8/8/8/R4K1R b - - 1 1", "e8"},
  };
  for (const auto& c : cases) {
    const std::string out =
        answer(std::string("position startpos moves d2d4\nposition fen ") + c.fen + "\nd\ngo depth 3\nwait\n");
    EXPECT_EQ(out.find("error"), std::string::npos) << out;
    EXPECT_NE(out.find(std::string("\r\nFen: ") + c.written + "\r\n"), std::string::npos) << out;
    EXPECT_TRUE(std::regex_search(out, std::regex(std::string("\r\nbestmove ") + c.from + "[a-h][1-8][ \r]"))) << out;
  }
  // "K" with its only rook on the a-side grants no queen-side castling.
  const std::string out = answer("position fen 4k3/8/8/8/8/8/8/R3K3 w K - 0 1\nperft 1\n");
  EXPECT_EQ(out.find("e1c1"), std::string::npos) << out;
  EXPECT_EQ(perftTotal(out), 15);
}

// A clock past 16 bits stays past the fifty-move mark after a move: the
// search scores the position a draw, and "d" writes the clock as it is.
TEST(Session, HugeHalfmoveClockStaysADraw) {
  const std::string out =
      answer("position fen 4k3/8/8/8/8/8/8/4K2R w K - 70000 1 moves e1f1\nd\ngo depth 6\nwait\n");
  EXPECT_NE(out.find("\r\nFen: 4k3/8/8/8/8/8/8/5K1R b - - 70001 1\r\n"), std::string::npos) << out;
  EXPECT_TRUE(std::regex_search(out, std::regex("info depth 6 .* score cp 0 "))) << out;
}

TEST(Session, LongMoveListsPlayThrough) {
  std::string moves = "position startpos moves";
  for (int i = 0; i < 600; ++i) moves += " g1f3 g8f6 f3g1 f6g8";
  std::string out = answer(moves + "\nperft 2\n");
  EXPECT_EQ(perftTotal(out), 400) << out.substr(0, 300);
}

TEST(CommandLine, CommandsRunInOrderWithoutReadingInput) {
  EngineProcess e({"perft", "3;quit"});
  // Input stays open: the engine must end on its own.
  std::string out = e.readToEnd();
  EXPECT_EQ(e.waitExit(), 0);
  EXPECT_EQ(out.rfind(START_LINE, 0), 0u);
  EXPECT_EQ(perftTotal(out), 8902);

  EngineProcess f({"isready;  isready;xyz"});
  EXPECT_EQ(f.readToEnd(), std::string(START_LINE) + "readyok\r\nreadyok\r\nerror: unknown command xyz\r\n");
  EXPECT_EQ(f.waitExit(), 1) << "a failed command on the command line";

  // A program path with a blank stays the program name.
  const std::string dir = testing::TempDir() + "tarq e2e dir";
  mkdir(dir.c_str(), 0755);
  const std::string link = dir + "/tarq";
  unlink(link.c_str());
  ASSERT_EQ(symlink(enginePath().c_str(), link.c_str()), 0);
  EngineProcess spaced({"isready"}, "", link);
  EXPECT_EQ(spaced.readToEnd(), std::string(START_LINE) + "readyok\r\n");
  EXPECT_EQ(spaced.waitExit(), 0);
  unlink(link.c_str());
  rmdir(dir.c_str());

  EngineProcess g({"setoption", "name", "Hash", "value", "64;uci"});
  EXPECT_EQ(g.readToEnd(), std::string(START_LINE) + UCI_ANSWER);
  EXPECT_EQ(g.waitExit(), 0);
}

// A script learns from the exit code whether a command given on the command
// line failed (printed an error line); a session on standard input does not
// end in failure for a mistyped line.
TEST(CommandLine, ExitCodeOneWhenACommandFailed) {
  struct {
    std::string commands;
    int exitCode;
  } cases[] = {
      {"isready", 0},
      {"perft 1;isready", 0},
      {"xyz;isready", 1},
      {"perft 0", 1},
      {"position fen 8/8/8/8/8/8/8/8 w - - 0 1", 1},
      {"setoption name Hash value abc", 1},
      {"datagen out /dev/full positions 10 threads 1 nodes 100 hash 1", 1},
      {"datagen out " + testing::TempDir() + " positions 10", 1},  // a directory
  };
  for (const auto& c : cases) {
    EngineProcess e({c.commands});
    e.readToEnd(60000);
    EXPECT_EQ(e.waitExit(60000), c.exitCode) << c.commands;
  }
  EXPECT_EQ(runEngineWith("xyz\nperft 0\n").exitCode, 0);
}

TEST(Options, SetoptionMessages) {
  struct {
    const char* input;
    const char* output;
  } cases[] = {
      {"setoption\n", "error: setoption has no name\r\n"},
      {"setoption name Hash 64\n", "error: setoption has no value\r\n"},
      {"setoption name ClearHash\n", "error: unknown option ClearHash\r\n"},
      {"setoption name Clear Hash\n", "info string hash cleared\r\n"},
      {"setoption name Priority value high\n", "error: unknown priority high\r\n"},
      {"setoption name TTFile value C:\\tt\\my table.bin  \n", "info string path set to C:\\tt\\my table.bin\r\n"},
      {"setoption name TTSave\n", "error: could not write ttfile <empty>\r\n"},
      {"setoption name LogFile value /nonexistent/dir/log.txt\n",
       "error: could not open logfile /nonexistent/dir/log.txt\r\n"},
      {"setoption name LogFile value /  \n", "error: could not open logfile /\r\n"},  // a directory
      {"setoption name threads value 4\nsetoption name Hash value 0\nsetoption name Contempt value -500\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(answer(c.input), c.output) << c.input;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Options, LogFileRecordsTheConversation) {
  const std::string log = testing::TempDir() + "tarq_e2e_log.txt";
  std::remove(log.c_str());
  std::string out = answer("uci\nsetoption name LogFile value " + log +
                           "\nisready\r\nxyz\nsetoption name LogFile value <empty>\nisready\n");
  EXPECT_EQ(out, std::string(UCI_ANSWER) + "readyok\r\nerror: unknown command xyz\r\nreadyok\r\n");
  std::regex expected(
      "<<[0-9]+: isready\n"
      ">>[0-9]+: readyok\r\n"
      "<<[0-9]+: xyz\n"
      ">>[0-9]+: error: unknown command xyz\r\n"
      "<<[0-9]+: setoption name LogFile value <empty>\n");
  std::string text = slurp(log);
  EXPECT_TRUE(std::regex_match(text, expected)) << text;
  std::remove(log.c_str());
}

// An empty NodeAffinity is the default, "all"; a malformed one is reported
// once, not once per node of the machine.
TEST(Options, NodeAffinityEmptyIsAllAndItsErrorComesOnce) {
  const std::string all = answer("setoption name NodeAffinity value all\n");
  EXPECT_NE(all.find("info string node "), std::string::npos) << all;
  EXPECT_EQ(answer("setoption name NodeAffinity value\n"), all);
  EXPECT_EQ(answer("setoption name NodeAffinity value   \n"), all);
  EXPECT_EQ(answer("setoption name NodeAffinity value x\n"),
            "error: parsing affinity failed after \"\"; proceeding as \"all\"\r\n" + all);
}

// A FIFO opened by a file option must never stall the command loop: books,
// table files and tablebases must be regular files; a log may be a pipe,
// but only one that someone reads.
TEST(Options, FifosNeverBlockTheCommandLoop) {
  const std::string dir = testing::TempDir() + "tarq_e2e_fifo_" + std::to_string(getpid());
  mkdir(dir.c_str(), 0755);
  const std::string fifo = dir + "/KQvK.rtbw";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  struct {
    std::string input;
    std::string output;
  } cases[] = {
      {"setoption name BookFile value " + fifo + "\n", "info string bad bookfile\r\n"},
      {"setoption name TTFile value " + fifo + "\nsetoption name TTLoad\n",
       "info string path set to " + fifo + "\r\nerror: could not read ttfile " + fifo + "\r\n"},
      {"setoption name SyzygyPath value " + dir + "\n",
       "info string found 0 tablebases in \"" + dir + "\"\r\ninfo string found 0 of 510 tablebases\r\n"},
      {"setoption name LogFile value " + fifo + "\n", "error: no one reads the logfile pipe " + fifo + "\r\n"},
  };
  for (const auto& c : cases) {
    const RunResult r = runEngineWith(c.input + "isready\n", {}, 5000);
    EXPECT_EQ(r.exitCode, 0) << c.input;
    EXPECT_EQ(r.output, START_LINE + c.output + "readyok\r\n") << c.input;
  }

  // With a reader the pipe is a log like any other.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(answer("setoption name LogFile value " + fifo + "\nisready\n"), "readyok\r\n");
  char buffer[256] = {};
  const ssize_t n = read(reader, buffer, sizeof buffer - 1);
  close(reader);
  EXPECT_GT(n, 0);
  EXPECT_NE(std::string(buffer).find(": isready\n"), std::string::npos) << buffer;
  unlink(fifo.c_str());
  rmdir(dir.c_str());
}

TEST(HostileInput, NeverCrashesOrHangs) {
  std::mt19937 rng(12345);
  std::string garbage;
  for (int i = 0; i < 200000; ++i) {
    char c = char(rng() & 0xFF);
    // Command words are lowercase; keep the noise from forming one by chance.
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    garbage += c;
  }
  std::string hugeLine = "position fen " + std::string(1 << 20, 'p') + "\n";
  std::string hugeWord = std::string(1 << 20, 'x') + "\n";
  std::string out = answer(garbage + "\n" + hugeLine + hugeWord + "setoption name " + std::string(1 << 20, 'Q') +
                           "\ngo searchmoves " + std::string(5000, 'a') + "\nperft 1\nisready\n");
  EXPECT_GE(out.size(), 9u);
  EXPECT_EQ(out.substr(out.size() - 9), "readyok\r\n");
  EXPECT_NE(out.find("error: illegal fen\r\n"), std::string::npos);
  EXPECT_NE(out.find("error: unknown command " + std::string(64, 'x') + "\r\n"), std::string::npos);
  EXPECT_NE(out.find("error: unknown option " + std::string(64, 'Q') + "\r\n"), std::string::npos);
}

}  // namespace
}  // namespace tarq_e2e
