// The opening book seen from outside: options, book moves at "go" with their
// ponder moves, the miss counter and "bookprobe".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine_process.h"

namespace tarq_e2e {
namespace {

// Drives the engine with whole command scripts and compares what it prints, byte for byte where
// the answer is fixed. Each test begins with REQUIRE_BOOKS and builds its script from setoption
// lines, a position and "go" or "bookprobe". session() runs the script and drops the start line;
// bookAnswer() then cuts away what was printed before the move. Expected values come from the same
// directory as the books, either as ready listings or, for weighted choices, as a table read by
// parseTree2().
std::string booksDir() { return std::string(TARQ_SHARED_DIR) + "/books/"; }

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper it
// would leave only the helper and the test would run on. One file stands for the whole data
// directory.
#define REQUIRE_BOOKS()                                                              \
  do {                                                                               \
    if (!std::filesystem::exists(booksDir() + "go-expected.txt"))                    \
      GTEST_SKIP() << "shared book data missing: " << booksDir();                    \
  } while (0)

// Binary mode keeps the "\r\n" line ends, which the listings need to equal the engine's output. A
// file that cannot be opened gives an empty string.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Strips blanks only, not tabs or line ends. " a b " gives a = 1 and z = 3, so three characters
// are kept; a string without any non-blank gives "".
std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(' '), z = s.find_last_not_of(' ');
  return a == std::string::npos ? "" : s.substr(a, z - a + 1);
}

// Output of a session after the start line.
std::string session(const std::string& input) {
  RunResult r = runEngineWith(input);
  EXPECT_EQ(r.exitCode, 0) << input.substr(0, 300);
  // rfind with position 0 can match only at the very start, so this is a prefix test. Output
  // without the start line is returned whole and shows up in the caller's failed comparison.
  return r.output.rfind(START_LINE, 0) == 0 ? r.output.substr(std::strlen(START_LINE)) : r.output;
}


// Every line ends in a newline, so callers append further commands directly.
std::string bookOptions(const std::string& book, bool best = false) {
  return "setoption name OwnBook value true\n"
         "setoption name BookFile value " + booksDir() + book + "\n" +
         "setoption name BestBookMove value " + (best ? "true" : "false") + "\n";
}

// The lines from "info string playing book move" on, or the bestmove line.
std::string bookAnswer(const std::string& out) {
  // Falling back to "bestmove" lets a searched move be compared the same way as a book move. With
  // neither text present the whole output is returned, which makes the failure message useful.
  size_t at = out.find("info string playing book move");
  if (at == std::string::npos) at = out.find("bestmove");
  return at == std::string::npos ? out : out.substr(at);
}

// The first two plies of the gnuchess book, from its depth-2 listing: each
// first move with its weight, and its replies with theirs.
struct Tree2 {
  std::map<std::string, unsigned> weight;
  // Replies stay in listing order, because the test breaks ties between equal weights by position.
  std::map<std::string, std::vector<std::pair<std::string, unsigned>>> replies;
};

// A line that starts without a blank names a new first move, and its remaining items are replies;
// a line starting with a blank adds more replies to the move named last.
Tree2 parseTree2(const std::string& text) {
  Tree2 t;
  std::istringstream in(text);
  std::string line, current;
  auto split = [](const std::string& item) {
    size_t open = item.find('(');
    // For "e2e4(12)" the move is the text before the bracket, and stoul stops at the closing one,
    // giving 12.
    return std::make_pair(item.substr(0, open), unsigned(std::stoul(item.substr(open + 1))));
  };
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<std::string> items;
    for (std::string w; words >> w;) items.push_back(w);
    if (items.empty()) continue;
    size_t k = 0;
    if (line[0] != ' ') {
      auto [move, w] = split(items[k++]);
      current = move;
      t.weight[move] = w;
    }
    // k is 1 after a line that named a first move and 0 on a continuation line, so the first move
    // is never stored as its own reply.
    for (; k < items.size(); ++k) t.replies[current].push_back(split(items[k]));
  }
  return t;
}

TEST(Book, GoPlaysAWeightedBookMoveWithItsPonderMove) {
  REQUIRE_BOOKS();
  Tree2 tree = parseTree2(readFile(booksDir() + "tree2-gnuchess-book.txt"));
  ASSERT_FALSE(tree.weight.empty());
  // The choice may differ from run to run, so each answer is checked against the table instead of
  // one fixed move, and several runs give different moves a chance to appear.
  for (int run = 0; run < 6; ++run) {
    std::string out = session(bookOptions("gnuchess-book.bin") +
                              "position startpos\ngo wtime 60000 btime 60000\nwait\n");
    // Looked for in the full output, since bookAnswer() cuts off what comes before the move.
    EXPECT_NE(out.find("info string 180358 entries in book\r\n"), std::string::npos) << out;
    std::string answer = bookAnswer(out);
    unsigned weight = 0;
    // Five characters are enough for a promotion such as e7e8q, and the %5s limits keep both
    // buffers from overflowing.
    char move[8] = {}, ponder[8] = {};
    ASSERT_EQ(std::sscanf(answer.c_str(),
                          "info string playing book move weight %u\r\nbestmove %5s ponder %5s", &weight,
                          move, ponder),
              3)
        << out;
    // Checked before the lookups below, because operator[] on a missing key would insert it with
    // weight 0.
    ASSERT_TRUE(tree.weight.count(move)) << move;
    EXPECT_EQ(tree.weight[move], weight) << move;
    // The ponder move is the reply of largest weight (the later among equals).
    std::string best;
    unsigned bestWeight = 0;
    // With weights 5, 9, 9 the ">=" moves best on to the second and then to the third reply; ">"
    // would stop at the second.
    for (auto& [reply, w] : tree.replies[move])
      if (best.empty() || w >= bestWeight) best = reply, bestWeight = w;
    EXPECT_EQ(ponder, best) << move;
    std::string expectedTail = "bestmove " + std::string(move) + " ponder " + best + "\r\n";
    // sscanf accepts any white space for "\r\n" and ignores what follows the last field, so the
    // exact line end and the absence of further output are checked here.
    EXPECT_EQ(answer.substr(answer.find("bestmove")), expectedTail);
  }
}

// Every deterministic case: fresh engine, options, ucinewgame, position, go.
TEST(Book, DeterministicGoAnswers) {
  REQUIRE_BOOKS();
  std::ifstream in(booksDir() + "go-expected.txt");
  std::string line;
  int cases = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    // Cuts the line at " ; " into book file, best-move flag, position command and expected answer.
    // On the last field semi is npos, so the length passed to substr is huge and gets clamped to
    // the end of the line.
    for (size_t start = 0;;) {
      size_t semi = line.find(" ; ", start);
      f.push_back(trim(line.substr(start, semi - start)));
      if (semi == std::string::npos) break;
      start = semi + 3;
    }
    ASSERT_EQ(f.size(), 4u) << line;
    std::string expected = f[3];
    // The expected answer is one line in the file, with " | " standing for a line break. The
    // replacement contains no " | ", so searching again from the start comes to an end.
    for (size_t at; (at = expected.find(" | ")) != std::string::npos;) expected.replace(at, 3, "\r\n");
    std::string out = session(bookOptions(f[0], f[1] == "true") + "ucinewgame\n" + f[2] + "\ngo depth 1\nwait\n");
    EXPECT_EQ(bookAnswer(out), expected + "\r\n") << line;
    ++cases;
  }
  // Without this a file holding only comments would pass with nothing tested.
  EXPECT_GT(cases, 0);
}

TEST(Book, BookprobeListings) {
  REQUIRE_BOOKS();
  struct Case {
    std::string input;
    // Everything after the start line, so the messages printed while a book loads belong to the
    // expected text.
    std::string expected;
  } cases[] = {
      {"bookprobe\n", "\r\n"},
      {"bookprobe 3\n", "\r\n"},
      {"setoption name BookFile value " + booksDir() + "castling.bin\n"
       "position fen r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq - 0 1\nbookprobe 3\n",
       "info string 19 entries in book\r\n" + readFile(booksDir() + "tree3-castling.txt")},
      {"setoption name BookFile value " + booksDir() + "gnuchess-book.bin\nbookprobe 2\n",
       "info string 180358 entries in book\r\n" + readFile(booksDir() + "tree2-gnuchess-book.txt")},
      // Unloading: no book, an empty line.
      {"setoption name BookFile value " + booksDir() + "zeroweights.bin\n"
       "setoption name BookFile value <empty>\nbookprobe 2\n",
       "info string 11 entries in book\r\ninfo string 6 entries have zero weight\r\n\r\n"},
      {"setoption name BookFile value " + booksDir() + "empty.bin\nbookprobe\n",
       "info string bad bookfile\r\n\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(session(c.input), c.expected) << c.input;
}

// A book file whose name holds blanks loads through setoption.
TEST(Book, FileNameWithBlanks) {
  REQUIRE_BOOKS();
  // The process id keeps test runs going on at the same time out of each other's directory. Both
  // the directory and the file name contain blanks.
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("tarq book e2e " + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // A directory left behind by an earlier run with the same id may already hold the copy, and
  // without overwriting copy_file would report an error.
  std::filesystem::copy_file(booksDir() + "lasker-trap.bin", dir / "lasker trap.bin",
                             std::filesystem::copy_options::overwrite_existing);
  EXPECT_EQ(session("setoption name BookFile value " + (dir / "lasker trap.bin").string() + "\n"),
            "info string 7 entries in book\r\n");
  // Blanks after the name are no part of it, as for every path option.
  EXPECT_EQ(session("setoption name BookFile value " + (dir / "lasker trap.bin").string() + "   \n"),
            "info string 7 entries in book\r\n");
  std::filesystem::remove_all(dir);
}

// Three failed probes silence the book until "ucinewgame".
TEST(Book, ThreeMissesUntilNewGame) {
  REQUIRE_BOOKS();
  // The book has no answer after h2h3, while the start position is in it. "wait" finishes each
  // search before the next command is read.
  std::string miss = "position startpos moves h2h3\ngo depth 1\nwait\n";
  std::string hit = "position startpos\ngo depth 1\nwait\n";
  std::string out = session(bookOptions("zeroweights.bin") + miss + miss + miss + hit + "ucinewgame\n" + hit);
  size_t first = out.find("info string playing book move");
  ASSERT_NE(first, std::string::npos) << out;
  // Four searches before the first book move: three misses and the silenced hit.
  size_t bestmoves = 0;
  // Ends when no further "bestmove" precedes the book move, since npos is not below first. A count
  // of 3 would mean that the fourth probe had still used the book.
  for (size_t at = out.find("bestmove"); at < first; at = out.find("bestmove", at + 1)) ++bestmoves;
  EXPECT_EQ(bestmoves, 4u) << out;
  // Comparing the whole remainder also shows that the book move after "ucinewgame" is the last
  // thing printed.
  EXPECT_EQ(out.substr(first), "info string playing book move weight 0\r\nbestmove g1f3 ponder g8f6\r\n");
}

TEST(Book, OptionsGateTheBook) {
  REQUIRE_BOOKS();
  const std::string book = "setoption name BookFile value " + booksDir() + "zeroweights.bin\n";
  struct Case {
    std::string setup;
    // The two e2e4 cases pin the limit: at game ply 1 a BookDepth of 1 is too small and 2 is
    // enough, so the ply must be below the option.
    bool playsBook;
  } cases[] = {
      {book, false},  // OwnBook off
      {book + "setoption name OwnBook value true\n", true},
      {book + "setoption name OwnBook value true\nsetoption name BookDepth value 1\n"
              "position startpos moves e2e4\n",
       false},  // game ply 1
      {book + "setoption name OwnBook value true\nsetoption name BookDepth value 2\n"
              "position startpos moves e2e4\n",
       true},
  };
  for (const Case& c : cases) {
    std::string setup = c.setup;
    // Cases that bring their own position keep it; the others are asked at the start position.
    if (setup.find("position") == std::string::npos) setup += "position startpos\n";
    std::string out = session(setup + "go depth 1\nwait\n");
    EXPECT_EQ(out.find("info string playing book move") != std::string::npos, c.playsBook) << setup << out;
    // A move has to come either way, from the book or from the search.
    EXPECT_NE(out.find("bestmove"), std::string::npos) << out;
  }
  // An infinite search never plays from the book.
  std::string out = session(book + "setoption name OwnBook value true\ngo infinite\nisready\nstop\nwait\n");
  EXPECT_EQ(out.find("playing book move"), std::string::npos) << out;
  EXPECT_NE(out.find("bestmove"), std::string::npos) << out;
}

}  // namespace
}  // namespace tarq_e2e
