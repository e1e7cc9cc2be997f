// The evaluation must not care which colour is which: a position and its
// colour-flipped image (ranks mirrored, colours and side to move exchanged)
// get the same value for the side to move. Without castling rights the
// file-mirrored image must get it too (except for the one rule that is
// deliberately lopsided, see rookOnOwnKingFile). Checked on the perft suite, the bench
// positions and positions reached from them by random legal moves.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "board/makemove.h"
#include "board/movegen.h"
#include "eval_fixture.h"

namespace tarq::test {
namespace {

struct StartPosition {
  std::string fen;
  std::string moves;
  bool chess960;
};

const StartPosition BenchPositions[] = {
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "", false},
    {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10", "", false},
    {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 11", "", false},
    {"4rrk1/pp1n3p/3q2pQ/2p1pb2/2PP4/2P3N1/P2B2PP/4RRK1 b - - 7 19", "", false},
    {"rq3rk1/ppp2ppp/1bnpb3/3N2B1/3NP3/7P/PPPQ1PP1/2KR3R w - - 7 14", "d4e6", false},
    {"r1bq1r1k/1pp1n1pp/1p1p4/4p2Q/4Pp2/1BNP4/PPP2PPP/3R1RK1 w - - 2 14", "g2g4", false},
    {"r3r1k1/2p2ppp/p1p1bn2/8/1q2P3/2NPQN2/PPP3PP/R4RK1 b - - 2 15", "", false},
    {"r1bbk1nr/pp3p1p/2n5/1N4p1/2Np1B2/8/PPP2PPP/2KR1B1R w kq - 0 13", "", false},
    {"r1bq1rk1/ppp1nppp/4n3/3p3Q/3P4/1BP1B3/PP1N2PP/R4RK1 w - - 1 16", "", false},
    {"4r1k1/r1q2ppp/ppp2n2/4P3/5Rb1/1N1BQ3/PPP3PP/R5K1 w - - 1 17", "", false},
    {"2rqkb1r/ppp2p2/2npb1p1/1N1Nn2p/2P1PP2/8/PP2B1PP/R1BQK2R b KQ - 0 11", "", false},
    {"r1bq1r1k/b1p1npp1/p2p3p/1p6/3PP3/1B2NN2/PP3PPP/R2Q1RK1 w - - 1 16", "", false},
    {"3r1rk1/p5pp/bpp1pp2/8/q1PP1P2/b3P3/P2NQRPP/1R2B1K1 b - - 6 22", "", false},
    {"r1q2rk1/2p1bppp/2Pp4/p6b/Q1PNp3/4B3/PP1R1PPP/2K4R w - - 2 18", "", false},
    {"4k2r/1pb2ppp/1p2p3/1R1p4/3P4/2r1PN2/P4PPP/1R4K1 b - - 3 22", "", false},
    {"3q2k1/pb3p1p/4pbp1/2r5/PpN2N2/1P2P2P/5PP1/Q2R2K1 b - - 4 26", "", false},
    {"6k1/6p1/6Pp/ppp5/3pn2P/1P3K2/1PP2P2/3N4 b - - 0 1", "", false},
    {"3b4/5kp1/1p1p1p1p/pP1PpP1P/P1P1P3/3KN3/8/8 w - - 0 1", "", false},
    {"2K5/p7/7P/5pR1/8/5k2/r7/8 w - - 0 1", "g5g6 f3e3 g6g5 e3f3", false},
    {"8/6pk/1p6/8/PP3p1p/5P2/4KP1q/3Q4 w - - 0 1", "", false},
    {"7k/3p2pp/4q3/8/4Q3/5Kp1/P6b/8 w - - 0 1", "", false},
    {"8/2p5/8/2kPKp1p/2p4P/2P5/3P4/8 w - - 0 1", "", false},
    {"8/1p3pp1/7p/5P1P/2k3P1/8/2K2P2/8 w - - 0 1", "", false},
    {"8/pp2r1k1/2p1p3/3pP2p/1P1P1P1P/P5KR/8/8 w - - 0 1", "", false},
    {"8/3p4/p1bk3p/Pp6/1Kp1PpPp/2P2P1P/2P5/5B2 b - - 0 1", "", false},
    {"5k2/7R/4P2p/5K2/p1r2P1p/8/8/8 b - - 0 1", "", false},
    {"6k1/6p1/P6p/r1N5/5p2/7P/1b3PP1/4R1K1 w - - 0 1", "", false},
    {"1r3k2/4q3/2Pp3b/3Bp3/2Q2p2/1p1P2P1/1P2KP2/3N4 w - - 0 1", "", false},
    {"6k1/4pp1p/3p2p1/P1pPb3/R7/1r2P1PP/3B1P2/6K1 w - - 0 1", "", false},
    {"8/3p3B/5p2/5P2/p7/PP5b/k7/6K1 w - - 0 1", "", false},
    {"8/8/8/8/5kp1/P7/8/1K1N4 w - - 0 1", "", false},
    {"8/8/8/5N2/8/p7/8/2NK3k w - - 0 1", "", false},
    {"8/3k4/8/8/8/4B3/4KB2/2B5 w - - 0 1", "", false},
    {"8/8/1P6/5pr1/8/4R3/7k/2K5 w - - 0 1", "", false},
    {"8/2p4P/8/kr6/6R1/8/8/1K6 w - - 0 1", "", false},
    {"8/8/3P3k/8/1p6/8/1P6/1K3n2 b - - 0 1", "", false},
    {"8/R7/2q5/8/6k1/8/1P5p/K6R w - - 0 124", "", false},
    {"6k1/3b3r/1p1p4/p1n2p2/1PPNpP1q/P3Q1p1/1R1RB1P1/5K2 b - - 0 1", "", false},
    {"r2r1n2/pp2bk2/2p1p2p/3q4/3PN1QP/2P3R1/P4PP1/5RK1 w - - 0 1", "", false},
    {"8/8/8/8/8/6k1/6p1/6K1 w - - 0 1", "", false},
    {"7k/7P/6K1/8/3B4/8/8/8 b - - 0 1", "", false},
    {"bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w KQkq - 0 1", "g2g3 d7d5 d2d4 c8h3 c1g5 e8d6 g5e7 f7f6",
     true},
};

std::vector<StartPosition> perftPositions() {
  std::vector<StartPosition> out;
  std::ifstream in(std::string(TARQ_SHARED_DIR) + "/testdata/perft.txt");
  std::string line;
  while (std::getline(in, line)) {
    const size_t semi = line.find(';');
    if (semi == std::string::npos) continue;
    StartPosition p{line.substr(0, semi), "", line.find("chess960 1") != std::string::npos};
    while (!p.fen.empty() && p.fen.back() == ' ') p.fen.pop_back();
    out.push_back(p);
  }
  return out;
}

void playMove(Board& b, Move m) {
  reserveStates(b, 2);
  b.st->givesCheck = givesCheck(b, m);
  doMove(b, m);
}

uint64_t nextRandom(uint64_t& s) {
  s ^= s >> 12;
  s ^= s << 25;
  s ^= s >> 27;
  return s * 0x2545F4914F6CDD1Dull;
}

// The trapped-rook rule treats a rook on its own king's file as standing on
// the king's side exactly when the king is on files e..h, so such a position
// and its file mirror differ by design.
bool rookOnOwnKingFile(const Board& b) {
  for (int c = WHITE; c <= BLACK; ++c) {
    const Bitboard file = FileMask[fileOf(b.kingSquare(c))];
    if ((b.byColorType(c, ROOK) & file) && (b.byColorType(c, PAWN) & file)) return true;
  }
  return false;
}

// Compares the position on `b` with its images; returns the number of checks.
int checkImages(EvalBoard& original, EvalBoard& image, bool chess960, const std::string& origin) {
  Board& b = original.board;
  const Value v = original.eval();
  int checks = 0;

  // Fresh set-up of the same position: the incremental sums must agree.
  const std::string fen = boardToFen(b);
  image.set(fen, chess960);
  EXPECT_EQ(image.eval(), v) << "incremental vs fresh: " << fen << " from " << origin;

  const std::string flipped = colourFlippedFen(b);
  image.set(flipped, chess960);
  EXPECT_EQ(image.eval(), v) << fen << " vs colour flip " << flipped << " from " << origin;
  ++checks;

  if (b.st->castlingRights == 0 && !rookOnOwnKingFile(b)) {
    const std::string mirrored = fileMirroredFen(b);
    image.set(mirrored, chess960);
    EXPECT_EQ(image.eval(), v) << fen << " vs file mirror " << mirrored << " from " << origin;
    ++checks;
  }
  return checks;
}

void checkStartPositions(const std::vector<StartPosition>& positions) {
  EvalBoard original, image;
  uint64_t seed = 0x9E3779B97F4A7C15ull;
  int checks = 0;
  for (const StartPosition& p : positions) {
    original.set(p.fen, p.chess960);
    std::istringstream moves(p.moves);
    for (std::string text; moves >> text;) {
      const Move m = parseMove(original.board, text.c_str());
      ASSERT_NE(m, MOVE_NONE) << text << " in " << p.fen;
      playMove(original.board, m);
    }
    checks += checkImages(original, image, p.chess960, p.fen);

    // Random walks from the position.
    for (int walk = 0; walk < 12; ++walk) {
      EvalBoard walker(p.fen, p.chess960);
      std::istringstream again(p.moves);
      for (std::string text; again >> text;) playMove(walker.board, parseMove(walker.board, text.c_str()));
      for (int ply = 0; ply < 10; ++ply) {
        ScoredMove list[MAX_MOVES];
        ScoredMove* end = generateLegal(walker.board, list);
        if (end == list) break;
        playMove(walker.board, list[nextRandom(seed) % uint64_t(end - list)].move);
        checks += checkImages(walker, image, p.chess960, p.fen);
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
  (void)checks;
}

TEST(EvalSymmetry, BenchPositionsAndRandomWalks) {
  checkStartPositions(std::vector<StartPosition>(std::begin(BenchPositions), std::end(BenchPositions)));
}

TEST(EvalSymmetry, PerftPositionsAndRandomWalks) {
  const std::vector<StartPosition> positions = perftPositions();
  if (positions.empty()) GTEST_SKIP() << "no perft suite at " TARQ_SHARED_DIR "/testdata/perft.txt";
  checkStartPositions(positions);
}

}  // namespace
}  // namespace tarq::test
