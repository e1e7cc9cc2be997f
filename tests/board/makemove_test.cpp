// Making and unmaking moves: keys, rights, en passant, Chess960 castling,
// promotions, double checks and the null move.
#include "board_test_util.h"

namespace tarq::test {
namespace {

constexpr Square sq(const char* name) { return makeSquare(name[0] - 'a', name[1] - '1'); }

// Plays `move` from `before` and expects the position of `after`, keys
// included; then undoes it and expects `before` again.
void expectTransition(const char* before, const char* move, const char* after, bool chess960 = false) {
  Board b, expected;
  setUp(b, before, chess960);
  setUp(expected, after, chess960);
  uint64_t keyBefore = b.st->key;
  Move m = legalMove(b, move);
  const uint64_t predicted = keyAfter(b, m);
  play(b, m);
  EXPECT_EQ(inconsistency(b), "") << before << " " << move;
  EXPECT_EQ(predicted, b.st->key) << "keyAfter " << before << " " << move;
  EXPECT_EQ(b.st->key, expected.st->key) << before << " " << move;
  EXPECT_EQ(b.st->materialKey, expected.st->materialKey) << before << " " << move;
  EXPECT_EQ(b.st->pawnKey, expected.st->pawnKey) << before << " " << move;
  EXPECT_EQ(b.st->castlingRights, expected.st->castlingRights) << before << " " << move;
  EXPECT_EQ(b.st->epSquare, expected.st->epSquare) << before << " " << move;
  for (Square s = 0; s < 64; ++s) EXPECT_EQ(b.board[s], expected.board[s]) << move << " square " << s;
  undoMove(b, m);
  EXPECT_EQ(b.st->key, keyBefore);
  EXPECT_EQ(inconsistency(b), "") << before << " undo " << move;
}

TEST(MakeMove, Transitions) {
  // A double step sets the en-passant square only beside an enemy pawn.
  expectTransition(START_FEN, "e2e4", "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
  expectTransition("4k3/8/8/8/3p4/8/4P3/4K3 w - - 0 1", "e2e4", "4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 1");
  // Capturing a rook on its origin takes that right away; so does moving the
  // other rook; moving the king takes both rights of its colour.
  expectTransition("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "a1a8", "R3k2r/8/8/8/8/8/8/4K2R b Kk - 0 1");
  expectTransition("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1f1", "r3k2r/8/8/8/8/8/8/R4K1R b kq - 0 1");
  // Standard castling, and Chess960 castling where king and rook swap squares.
  expectTransition("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1", "r3k2r/8/8/8/8/8/8/R4RK1 b kq - 0 1");
  expectTransition("r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8c8", "2kr3r/8/8/8/8/8/8/R3K2R w KQ - 0 1");
  expectTransition("1k6/8/8/8/8/8/8/5KR1 w G - 0 1", "f1g1", "1k6/8/8/8/8/8/8/5RK1 b - - 0 1", true);
  expectTransition("7k/8/8/8/8/8/8/1R1K4 w B - 0 1", "d1b1", "7k/8/8/8/8/8/8/2KR4 b - - 0 1", true);
  // Promotion with capture: pawn out and queen in for White, knight out for Black.
  expectTransition("1n2k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7b8q", "1Q2k3/8/8/8/8/8/8/4K3 b - - 0 1");
  expectTransition("4k3/8/8/8/8/8/p7/1R2K3 b - - 0 1", "a2b1n", "4k3/8/8/8/8/8/8/1n2K3 w - - 0 1");
  // En passant removes the pawn behind the destination.
  expectTransition("4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", "4k3/8/3P4/8/8/8/8/4K3 b - - 0 1");
}

// keyAfter must name the key doMove gives for every move of a tree, or the
// search fetches the wrong table cluster; the positions are rich in castling
// rights, en-passant chances and promotions.
uint64_t keyAfterMismatches(Board& b, int depth) {
  ScoredMove list[256];
  ScoredMove* end = generateLegal(b, list);
  uint64_t bad = 0;
  for (ScoredMove* p = list; p != end; ++p) {
    const uint64_t predicted = keyAfter(b, p->move);
    play(b, p->move);
    bad += predicted != b.st->key;
    if (depth > 1) bad += keyAfterMismatches(b, depth - 1);
    undoMove(b, p->move);
  }
  return bad;
}

TEST(MakeMove, KeyAfterMatchesEveryMoveOfATree) {
  const struct {
    const char* fen;
    bool chess960;
  } cases[] = {
      {KIWIPETE_FEN, false},
      {"r3k2r/1P4P1/8/2pP4/8/8/1p4p1/R3K2R w KQkq c6 0 1", false},
      {"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3", false},
      {"1r2k1r1/pppppppp/8/8/8/8/PPPPPPPP/1R2K1R1 w GBgb - 0 1", true},
  };
  for (const auto& c : cases) {
    Board b;
    setUp(b, c.fen, c.chess960);
    EXPECT_EQ(keyAfterMismatches(b, sanitized() ? 2 : 3), 0u) << c.fen;
  }
}

// A move made with its check information deferred, then completed, must
// leave every field as doMove does; the tree reuses each record for many
// siblings, so a completion that kept anything of the last one shows.
uint64_t deferredMismatches(Board& b, int depth) {
  ScoredMove list[256];
  ScoredMove* end = generateLegal(b, list);
  uint64_t bad = 0;
  for (ScoredMove* p = list; p != end; ++p) {
    b.st->givesCheck = givesCheck(b, p->move);
    doMoveDeferChecks(b, p->move);
    bad += b.st->checkInfoDeferred != 1;
    completeCheckInfo(b);
    bad += b.st->checkInfoDeferred != 0 || !inconsistency(b).empty();
    if (depth > 1) bad += deferredMismatches(b, depth - 1);
    undoMove(b, p->move);
  }
  return bad;
}

TEST(MakeMove, DeferredCheckInformationCompletesAsDoMoveHasIt) {
  const char* fens[] = {
      KIWIPETE_FEN,
      "r3k2r/1P4P1/8/2pP4/8/8/1p4p1/R3K2R w KQkq c6 0 1",
      // Pins, discovered checks, checking promotions.
      "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
  };
  for (const char* fen : fens) {
    Board b;
    setUp(b, fen);
    EXPECT_EQ(deferredMismatches(b, sanitized() ? 2 : 3), 0u) << fen;
  }
}

TEST(MakeMove, ClocksAndCapturedPiece) {
  Board b;
  setUp(b, "4k3/8/8/3p4/4P3/8/8/4K2N w - - 7 30");
  play(b, "h1g3");
  EXPECT_EQ(b.st->rule50, 8);
  EXPECT_EQ(b.st->pliesFromNull, 1);
  EXPECT_EQ(b.st->capturedPiece, NO_PIECE);
  play(b, "d5e4");
  EXPECT_EQ(b.st->rule50, 0);
  EXPECT_EQ(b.st->capturedPiece, makePiece(WHITE, PAWN));
  EXPECT_EQ(b.nodes, 2u);
}

// A clock beyond 16 bits must not wrap back under the fifty-move mark.
TEST(MakeMove, HalfmoveClockBeyondSixteenBitsKeepsCounting) {
  for (const uint32_t clock : {65535u, 70000u, RULE50_LIMIT - 2}) {
    Board b;
    setUp(b, "4k3/8/8/8/8/8/8/4K2R w K - " + std::to_string(clock) + " 1");
    play(b, "e1f1");
    EXPECT_EQ(b.st->rule50, clock + 1);
    doNullMove(b);
    EXPECT_EQ(b.st->rule50, clock + 2);
  }
}

TEST(MakeMove, ChessNineSixtyCastledPiecesStayConsistent) {
  Board b;
  setUp(b, "1k6/8/8/8/8/8/8/5KR1 w G - 0 1", true);
  play(b, "f1g1");
  EXPECT_EQ(b.board[sq("g1")], makePiece(WHITE, KING));
  EXPECT_EQ(b.board[sq("f1")], makePiece(WHITE, ROOK));
  EXPECT_EQ(b.kingSquare(WHITE), sq("g1"));
  EXPECT_EQ(b.list(makePiece(WHITE, ROOK))[0], sq("f1"));
  EXPECT_EQ(b.st->capturedPiece, NO_PIECE);
}

TEST(MakeMove, DoubleCheckByUncoveredRook) {
  Board b;
  setUp(b, "4k3/8/8/8/4N3/8/8/K3R3 w - - 0 1");
  Move m = legalMove(b, "e4f6");
  EXPECT_TRUE(givesCheck(b, m));
  play(b, m);
  EXPECT_EQ(b.st->checkers, squareBB(sq("f6")) | squareBB(sq("e1")));
  ScoredMove list[MAX_MOVES];
  for (Move reply : moves(list, generateLegal(b, list))) EXPECT_EQ(moveFrom(reply), sq("e8"));
}

TEST(MakeMove, GivesCheckOfSpecialMoves) {
  struct Case {
    const char* fen;
    const char* move;
    bool check;
  };
  const Case cases[] = {
      {"5k2/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1", true},        // the castled rook checks on f1
      {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1", false},
      {"2k5/8/8/8/8/8/8/R3K3 w Q - 0 1", "e1c1", false},        // d1 rook, king on c8: no
      {"3k4/8/8/8/8/8/8/R3K3 w Q - 0 1", "e1c1", true},
      {"2k5/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8q", true},
      {"2k5/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8n", false},
      {"8/P1k5/8/8/8/8/8/4K3 w - - 0 1", "a7a8n", true},
      {"2k5/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8r", true},
      {"8/8/8/k1pP3R/8/8/8/4K3 w - c6 0 1", "d5c6", true},       // en passant opens the rank
      {"k7/8/8/2pP4/8/8/8/4K2B w - c6 0 1", "d5c6", false},     // lands on the bishop's line again
  };
  Board b;
  for (const Case& c : cases) {
    setUp(b, c.fen);
    Move m = legalMove(b, c.move);
    EXPECT_EQ(givesCheck(b, m), c.check) << c.fen << " " << c.move;
    play(b, m);
    EXPECT_EQ(b.st->checkers != 0, c.check) << c.fen << " " << c.move;
  }
}

TEST(MakeMove, NullMove) {
  Board b;
  setUp(b, "4k3/8/8/8/3pP3/8/8/4K3 b - e3 5 1");
  PlyState* root = b.st;
  uint64_t key = root->key;
  reserveStates(b, 1);
  doNullMove(b);
  EXPECT_EQ(b.st, root + 1);
  EXPECT_EQ(b.sideToMove, WHITE);
  EXPECT_EQ(b.st->key, key ^ ZobristSide ^ ZobristEnPassant[4]);
  EXPECT_EQ(b.st->epSquare, SQ_NONE);
  EXPECT_EQ(b.st->rule50, 6);
  EXPECT_EQ(b.st->pliesFromNull, 0);
  EXPECT_EQ(b.st->checkers, 0u);
  EXPECT_EQ(inconsistency(b), "");
  undoNullMove(b);
  EXPECT_EQ(b.st, root);
  EXPECT_EQ(b.sideToMove, BLACK);
  EXPECT_EQ(b.st->key, key);
}

}  // namespace
}  // namespace tarq::test
