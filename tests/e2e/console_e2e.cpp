// The console helpers "d" and "eval" through the real binary: the exact
// diagram, a FEN that "position fen" takes back, the evaluation's sign and
// terms, and that neither changes anything or waits for a search.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine_process.h"

namespace tarq_e2e {
namespace {

// Checks the text printed by "d" and "eval", mostly by running a finished script through session()
// and picking single values out with field(). classical() turns the evaluation line into a number,
// and mirrored() builds the colour-swapped position whose score must be the exact opposite. The
// test that needs a search still running talks to a live EngineProcess instead, because there the
// moment of each command matters.
std::string session(const std::string& input) {
  RunResult r = runEngineWith(input);
  EXPECT_EQ(r.exitCode, 0) << input;
  // The start line is removed by length, not by content. The min keeps substr from throwing when
  // the output is shorter than that.
  return r.output.substr(std::min(r.output.size(), std::string(START_LINE).size()));
}

// The text after `label` up to the line end, from the last such line.
std::string field(const std::string& out, const std::string& label) {
  const size_t at = out.rfind(label);
  if (at == std::string::npos) return "<none>";
  const size_t start = at + label.size();
  return out.substr(start, out.find("\r\n", start) - start);
}

// stod skips the leading blanks and stops before " (White's side)". NAN for a missing line makes
// any later comparison fail.
double classical(const std::string& out) {
  const std::string v = field(out, "Classical evaluation:");
  return v == "<none>" ? NAN : std::stod(v);
}

// The same position with the colours exchanged and the board turned over.
std::string mirrored(const std::string& fen) {
  std::istringstream in(fen);
  std::string placement, side, castling, ep, rest;
  in >> placement >> side >> castling >> ep;
  // rest keeps its leading blank, for example " 0 10", and so can be appended at the end without a
  // separator.
  std::getline(in, rest);
  std::vector<std::string> ranks;
  std::stringstream ps(placement);
  for (std::string r; std::getline(ps, r, '/');) ranks.push_back(r);
  // Only the order of the ranks is reversed; files stay where they are, so kings and rooks keep
  // their castling geometry.
  std::reverse(ranks.begin(), ranks.end());
  std::string out;
  for (size_t i = 0; i < ranks.size(); ++i) out += (i ? "/" : "") + ranks[i];
  auto swapCase = [](std::string s) {
    // Digits pass through unchanged. The cast is needed because isupper is undefined for negative
    // char values.
    for (char& c : s) c = char(std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c) : std::toupper(c));
    return s;
  };
  out = swapCase(out) + (side == "w" ? " b " : " w ");
  std::string rights = swapCase(castling);
  // Swapping the case turns "KQq" into "kqQ"; the stable sort moves White's rights to the front
  // and gives "Qkq", the usual order.
  std::stable_sort(rights.begin(), rights.end(), [](char a, char b) { return std::isupper(a) && !std::isupper(b); });
  out += rights + " ";
  // An en passant square changes its rank but not its file: e3 becomes e6 and the reverse.
  out += ep == "-" ? ep : std::string(1, ep[0]) + (ep[1] == '3' ? "6" : "3");
  return out + rest;
}

TEST(Display, DiagramFenKeyAndCheckers) {
  const std::string expected =
      " +---+---+---+---+---+---+---+---+\r\n"
      " | r | n | b | q | k | b | n | r | 8\r\n"
      " +---+---+---+---+---+---+---+---+\r\n"
      " | p | p | p |   | p |   | p | p | 7\r\n"
      " +---+---+---+---+---+---+---+---+\r\n"
      " |   |   |   |   |   |   |   |   | 6\r\n"
      " +---+---+---+---+---+---+---+---+\r\n"
      " |   |   |   | p | P | p |   | Q | 5\r\n"
      " +---+---+---+---+---+---+---+---+\r\n"
      " |   |   |   |   |   |   |   |   | 4\r\n"
      " +---+---+---+---+---+---+---+---+\r\n"
      " |   |   |   |   |   |   |   |   | 3\r\n"
      " +---+---+---+---+---+---+---+---+\r\n"
      " | P | P | P | P |   | P | P | P | 2\r\n"
      " +---+---+---+---+---+---+---+---+\r\n"
      " | R | N | B |   | K | B | N | R | 1\r\n"
      " +---+---+---+---+---+---+---+---+\r\n"
      "   a   b   c   d   e   f   g   h\r\n"
      "\r\n"
      "Fen: rnbqkbnr/ppp1p1pp/8/3pPp1Q/8/8/PPPP1PPP/RNB1KBNR b KQkq - 1 3\r\n"
      "Key: c7d389e5121739bf\r\n"
      "Checkers: h5\r\n";
  // The whole output is compared, key included, so a change to how keys are computed needs a new
  // value here.
  EXPECT_EQ(session("position startpos moves e2e4 d7d5 e4e5 f7f5 d1h5\nd\n"), expected);
}

TEST(Display, FenReadsBackToTheSameKey) {
  struct Case {
    const char* setup;  // "position" arguments (and options before them)
    const char* fen;    // what "d" must print
    // Holds the text right after "Checkers:", hence the leading blank before each square and ""
    // when there is no check.
    const char* checkers;
  };
  const Case cases[] = {
      {"startpos", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", ""},
      {"startpos moves e2e4 d7d5 e4e5 f7f5", "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3", ""},
      {"fen 4r2k/8/3n4/8/4K3/8/8/8 w - - 12 40", "4r2k/8/3n4/8/4K3/8/8/8 w - - 12 40", " d6 e8"},
      {"fen r3k2r/8/8/8/8/8/8/R3K2R w Kq - 0 1 moves e1g1", "r3k2r/8/8/8/8/8/8/R4RK1 b q - 1 1", ""},
  };
  for (const Case& c : cases) {
    const std::string first = session(std::string("position ") + c.setup + "\nd\n");
    EXPECT_EQ(field(first, "Fen: "), c.fen) << c.setup;
    EXPECT_EQ(field(first, "Checkers:"), c.checkers) << c.setup;
    const std::string again = session(std::string("position fen ") + c.fen + "\nd\n");
    // Equality of the full output covers the key and checkers as well, so the printed FEN must
    // carry all that they depend on.
    EXPECT_EQ(again, first) << c.setup;
  }
  // Chess960: a right whose rook is not the outermost one is written by file.
  const std::string frc = session(
      "setoption name UCI_Chess960 value true\nposition fen 1k6/8/8/8/8/8/8/RK2R2R w E - 0 1\nd\n");
  EXPECT_EQ(field(frc, "Fen: "), "1k6/8/8/8/8/8/8/RK2R2R w E - 0 1");
}

TEST(Display, OnlyTheWholeWord) {
  EXPECT_EQ(session("dx\n"), "error: unknown command dx\r\n");
  EXPECT_EQ(session("dd\n"), "error: unknown command dd\r\n");
  // A trailing blank or carriage return is not part of the word, so these two must still print the
  // diagram.
  EXPECT_NE(field(session("d \n"), "Fen: "), "<none>");
  EXPECT_NE(field(session("d\r\n"), "Fen: "), "<none>");
}

TEST(Eval, WhiteSidePawnsAndColourSymmetry) {
  EXPECT_EQ(field(session("eval\n"), "Classical evaluation:"), "  +0.08 (White's side)");
  const char* fens[] = {
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10",  // every term
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 11",                             // endgame, scaled
      "rnb1kbn1/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQq - 0 1",                // lazy exit
      "8/5k2/8/8/8/8/2B5/1K5Q b - - 0 1",                                       // endgame rule
  };
  for (const char* fen : fens) {
    const std::string out = session(std::string("position fen ") + fen + "\neval\n");
    const std::string flipped = session("position fen " + mirrored(fen) + "\neval\n");
    const double v = classical(out), w = classical(flipped);
    EXPECT_FALSE(std::isnan(v)) << out;
    // Scores are given from White's side, so swapping the colours must only flip the sign. Both
    // values come from the same printed precision, which is why the tolerance can be almost zero.
    EXPECT_NEAR(v, -w, 1e-9) << fen << "\n" << out << flipped;
  }
}

TEST(Eval, TermsAddUpToTheTotal) {
  const std::string out =
      session("position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10\neval\n");
  // Matches a name, a bar and three numbers with two decimals. getline removes only "\n", so the
  // pattern has to take the "\r" itself.
  const std::regex row(R"(^ *([A-Za-z ]+) \| *([-+]?\d+\.\d\d) *([-+]?\d+\.\d\d) *([-+]?\d+\.\d\d)\r$)");
  double sum[3] = {0, 0, 0}, total[3] = {0, 0, 0};
  int terms = 0;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    // The entire line must match, so headings and lines of any other shape are skipped.
    if (!std::regex_match(line, m, row)) continue;
    double* into = m[1] == "Total" ? total : sum;
    if (into == sum) ++terms;
    // Groups 2 to 4 are the three columns. The "Total" row is kept apart so that it is not added
    // to its own parts.
    for (int k = 0; k < 3; ++k) into[k] += std::stod(m[k + 2]);
  }
  EXPECT_EQ(terms, 8) << out;  // material .. initiative, each on its row
  // Each printed number may be off by 0.005 from rounding; eight terms and the total give 9 *
  // 0.005 = 0.045.
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(sum[k], total[k], 0.045) << "column " << k << "\n" << out;
  // The blend plus the tempo is the evaluation.
  EXPECT_NEAR(total[2] + std::stod(field(out, "Tempo (side to move):")), classical(out), 0.015) << out;
}

TEST(Eval, ChangesNothingAndIgnoresTheLastSearchsContempt) {
  const std::string setup = "position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10\n";
  const std::string before = session(setup + "d\neval\n");
  // "wait" holds back the second "d" and "eval" until the search is over, so their output follows
  // the bestmove line.
  const std::string after = session(setup + "d\neval\ngo depth 4\nwait\nd\neval\n");
  const size_t cut = after.find("bestmove");
  ASSERT_NE(cut, std::string::npos);
  // Skips to the end of the bestmove line; what remains must equal the output of an engine that
  // never searched.
  EXPECT_EQ(after.substr(after.find("\r\n", cut) + 2), before);
  EXPECT_EQ(after.substr(0, before.size()), before);
}

TEST(Eval, BothAnswerDuringASearch) {
  EngineProcess e;
  e.readUntil(START_LINE);
  e.send("go infinite\n");
  // Sending the commands only after the first depth has been reported makes sure that the search
  // is really under way.
  e.readUntil("info depth 1 ");
  e.send("eval\nd\n");
  // "Checkers:" is in the last line of "d", which was sent second, so the text read up to here
  // holds both answers.
  const std::string during = e.readUntil("Checkers:");
  EXPECT_NE(during.find("Classical evaluation:"), std::string::npos);
  EXPECT_EQ(during.find("bestmove"), std::string::npos) << "the search must still be running";
  e.send("stop\n");
  EXPECT_NE(e.readUntil("bestmove").find("bestmove"), std::string::npos);
  e.send("quit\n");
  EXPECT_EQ(e.waitExit(), 0);
}

}  // namespace
}  // namespace tarq_e2e
