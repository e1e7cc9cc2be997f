// Writing FEN: what comes out must read back to the same position and key,
// which is what the console's "d" promises.
#include <sstream>
#include <string>

#include "board_test_util.h"

namespace tarq::test {
namespace {

std::string fenOf(const Board& b) {
  char text[MAX_FEN_LENGTH];
  return std::string(text, appendFen(b, text));
}

TEST(FenWrite, ReadsBackToTheSamePosition) {
  struct Case {
    const char* fen;
    bool chess960;
    const char* moves;     // played before writing
    const char* expected;  // the text written
  };
  const Case cases[] = {
      {START_FEN, false, "", START_FEN},
      {KIWIPETE_FEN, false, "", KIWIPETE_FEN},
      // The double step leaves an en-passant square only where a pawn can take.
      {START_FEN, false, "e2e4 d7d5 e4e5 f7f5", "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3"},
      {START_FEN, false, "e2e4", "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1"},
      {"4k3/8/8/8/8/8/8/R3K2R b K - 57 300", false, "", "4k3/8/8/8/8/8/8/R3K2R b K - 57 300"},
      {"r3k3/8/8/8/8/8/8/4K2R b KQkq - 65535 100000", false, "", "r3k3/8/8/8/8/8/8/4K2R b Kq - 65535 100000"},
      {"4k3/8/8/8/8/8/8/4K2R w K - 70000 1", false, "e1f1", "4k3/8/8/8/8/8/8/5K1R b - - 70001 1"},
      // A lone rook on the queen side: "K" finds no rook and is not written back.
      {"4k3/8/8/8/8/8/8/R3K3 w K - 0 1", false, "", "4k3/8/8/8/8/8/8/R3K3 w - - 0 1"},
      // Two rooks on one side of the king: the inner one needs its file.
      {"1k6/8/8/8/8/8/8/RK2R2R w E - 0 1", true, "", "1k6/8/8/8/8/8/8/RK2R2R w E - 0 1"},
      {"rk2r2r/8/8/8/8/8/8/RK2R2R w HAea - 0 1", true, "", "rk2r2r/8/8/8/8/8/8/RK2R2R w KQeq - 0 1"},
      {"bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w KQkq - 0 1", true, "g2g3 d7d5 g1g2",
       "bbqnnrkr/ppp1pppp/8/3p4/8/6P1/PPPPPPKP/BBQNNR1R b kq - 1 2"},
  };
  for (const Case& c : cases) {
    Board b;
    setUp(b, c.fen, c.chess960);
    std::istringstream moves(c.moves);
    for (std::string m; moves >> m; ++b.gamePly) play(b, m);  // the game, not doMove, counts plies
    const std::string written = fenOf(b);
    EXPECT_EQ(written, c.expected) << c.fen << " " << c.moves;

    Board back;
    setUp(back, written, c.chess960);
    EXPECT_EQ(back.st->key, b.st->key) << written;
    EXPECT_EQ(back.st->castlingRights, b.st->castlingRights) << written;
    for (int right = 0; right < 4; ++right)
      if (b.st->castlingRights & (1 << right)) {
        EXPECT_EQ(back.castlingRookSquare[right], b.castlingRookSquare[right]) << written << " right " << right;
      }
    EXPECT_EQ(back.st->rule50, b.st->rule50) << written;
    EXPECT_EQ(back.gamePly, b.gamePly) << written;
    EXPECT_EQ(fenOf(back), written);
  }
}

}  // namespace
}  // namespace tarq::test
