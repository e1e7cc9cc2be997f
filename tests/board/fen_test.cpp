// FEN set-up, castling letters, validation, the piece-square table, move
// text and the copying of positions between boards.
#include "board/psqt.h"
#include "board_test_util.h"

namespace tarq::test {
namespace {

// Reads two characters, a lower-case file letter and a rank digit: "e4" gives file 4 and rank 3.
constexpr Square sq(const char* name) { return makeSquare(name[0] - 'a', name[1] - '1'); }

// Calls setPosition directly, because setUp would fail the test on the rows that expect a
// rejection.
TEST(Fen, AcceptsAndRejects) {
  struct Case {
    const char* fen;
    bool accepted;
    const char* why;
  };
  // Many rows differ from a neighbour in one detail. An en-passant square on rank 4 makes the text
  // invalid, while an unusable one on rank 3 is merely ignored. Castling letters are checked
  // against the king of their own side: with White's king on f1, kq passes and KQkq does not. A
  // third checker is refused where two are accepted.
  const Case cases[] = {
      {START_FEN, true, "start position"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR", false, "no side to move"},
      {"rnbqkbnr/pppppppp/44/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", true, "a rank as two 4s"},
      {"rnbqkbnr/pppp0pppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false, "digit 0"},
      {"rnbqkbnr/pppppppp/08/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false, "a rank with a leading zero"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq - 0 1", false, "side to move x"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR W KQkq - 0 1", false, "side to move W"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR white KQkq - 0 1", false, "side to move as a word"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq e4 0 1", false, "en-passant square on rank 4"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq a1 0 1", false, "en-passant square on rank 1"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq e3 0 1", true, "unusable square on rank 3: dropped"},
      {"r3k2r/8/8/8/8/8/8/R4K1R w KQkq - 0 1", false, "standard castling with the king on f1"},
      {"r3k2r/8/8/8/8/8/8/R4K1R w kq - 0 1", true, "black's rights with black's king on e8"},
      {"r4k1r/8/8/8/8/8/8/R3K2R w KQk - 0 1", false, "standard castling with the king on f8"},
      {"4k3/8/8/8/8/8/8/RK5R w A - 0 1", false, "file letter, king on b1, standard chess"},
      {"rnbqkbnr/ppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false, "seven squares then a slash"},
      {"rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false, "digit 9"},
      {"rnbqkbnr/pppppppp/7/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false, "short rank"},
      {"rnbqkbnr/ppppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false, "nine squares"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP w KQkq - 0 1", false, "seven ranks"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNX w KQkq - 0 1", false, "unknown piece letter"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN. w KQkq - 0 1", false, "the empty-square glyph"},
      {"", false, "empty text"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkx - 0 1", false, "bad castling letter"},
      {"4k3/8/8/8/8/8/8/R3K3 w K\t- 0 1", false, "a tab is no castling letter"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq e9 0 1", false, "bad en-passant rank"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq x3 0 1", false, "bad en-passant file"},
      {"4k3/8/8/8/8/8/8/4R1K1 w - - 0 1", false, "side not to move in check"},
      {"4r2k/8/3n4/8/4K3/8/8/1b6 w - - 0 1", false, "three checkers"},
      {"4r2k/8/3n4/8/4K3/8/8/8 w - - 0 1", true, "two checkers"},
      {"4k3/8/8/8/8/8/8/K3K3 w - - 0 1", false, "two white kings"},
      {"8/8/8/8/8/8/8/4K3 w - - 0 1", false, "no black king"},
      {"P3k3/8/8/8/8/8/8/4K3 w - - 0 1", false, "pawn on rank 8"},
      {"4k3/8/8/8/8/8/8/p3K3 b - - 0 1", false, "pawn on rank 1"},
      {"4k3/8/8/8/8/8/4K3/RRRRRRRR w - - 0 1", true, "sixteen-piece limit not reached"},
      {"4k3/8/8/8/8/8/QQQQQQQQ/RRRRKRRR w - - 0 1", false, "seventeen white pieces"},
      {"4k3/8/8/8/8/8/4K3/R6R w K - 0 1", false, "castling right for a king off its back rank"},
      {"4k3/8/8/8/8/8/8/4K2R w K - 1x 1y", false, "clocks with letters stuck to them"},
      {"4k3/8/8/8/8/8/8/4K2R w K - 0 1x", false, "a move number with a letter stuck to it"},
      {"4k3/8/8/8/8/8/8/4K2R w K - x 1", false, "a word for the halfmove clock"},
      {"4k3/8/8/8/8/8/8/4K2R w K - - 1", false, "a dash for the halfmove clock"},
      {"4k3/8/8/8/8/8/8/4K2R w K - 0 1 x", true, "text after the move number"},
  };
  // One board serves all rows, so an accepted position must also load after rejected ones.
  Board b;
  for (const Case& c : cases) EXPECT_EQ(setPosition(b, c.fen, false), c.accepted) << c.why << ": " << c.fen;
  // Chess960 castles from any file of the back rank.
  EXPECT_TRUE(setPosition(b, "r3k2r/8/8/8/8/8/8/R4K1R w KQkq - 0 1", true));
}

TEST(Fen, StartPositionFields) {
  Board b;
  setUp(b, START_FEN);
  EXPECT_EQ(b.st->castlingRights, 15);
  EXPECT_EQ(b.st->epSquare, SQ_NONE);
  EXPECT_EQ(b.st->rule50, 0);
  EXPECT_EQ(b.gamePly, 0);
  EXPECT_EQ(b.sideToMove, WHITE);
  EXPECT_EQ(b.st->psqScore, 0);  // the position is symmetric
  // Two knights, two bishops, two rooks and the queen make 8244; pawns and kings count nothing
  // here.
  EXPECT_EQ(b.st->nonPawnMaterial[WHITE], 2 * 764 + 2 * 826 + 2 * 1282 + 2500);
  EXPECT_EQ(b.st->nonPawnMaterial[BLACK], b.st->nonPawnMaterial[WHITE]);
  // The path mask holds the squares between king and rook, so on the queen side it includes the
  // b-file square, which the rook crosses and the king does not.
  EXPECT_EQ(b.castlingPathMask[WHITE_KING_SIDE], squareBB(sq("f1")) | squareBB(sq("g1")));
  EXPECT_EQ(b.castlingPathMask[BLACK_QUEEN_SIDE], squareBB(sq("b8")) | squareBB(sq("c8")) | squareBB(sq("d8")));
  // Element 0 is the number of squares that follow. The king passes d1 and lands on c1, so b1 is
  // absent from this list.
  const uint8_t* path = b.castlingKingPath[WHITE_QUEEN_SIDE];
  EXPECT_EQ(path[0], 2);
  EXPECT_EQ(path[1], sq("c1"));
  EXPECT_EQ(path[2], sq("d1"));
  // A castling move names the rook's square as its target, here h8 and not g8.
  EXPECT_EQ(b.castlingMove[BLACK_KING_SIDE], makeMove(sq("e8"), sq("h8"), MT_CASTLING));
  // The king's square e1 carries both White rights, bits 0 and 1, which gives 3; the rook's square
  // a8 carries bit 3 alone, which gives 8.
  EXPECT_EQ(b.castlingRightsMask[sq("e1")], 3);
  EXPECT_EQ(b.castlingRightsMask[sq("a8")], 8);
  // Piece lists run from rank 8 down, each rank from file a.
  EXPECT_EQ(b.list(makePiece(WHITE, KNIGHT))[0], sq("b1"));
  EXPECT_EQ(b.list(makePiece(BLACK, PAWN))[0], sq("a7"));
  // Eight pawns fill entries 0 to 7, so entry 8 is the first free one.
  EXPECT_EQ(b.list(makePiece(WHITE, PAWN))[8], SQ_NONE);
  EXPECT_EQ(b.kingSquare(BLACK), sq("e8"));
}

TEST(Fen, Clocks) {
  struct Case {
    const char* tail;
    int rule50, gamePly;
  };
  // gamePly is twice the move number less one, plus one with Black to move, and not below 0: move
  // 40 gives 2 * 39 = 78 for White and 79 for Black. Negative clocks become 0, 70000 must survive
  // without being cut to 16 bits, and a twenty-digit number stops at RULE50_LIMIT.
  const Case cases[] = {
      {"w - -", 0, 0},         {"b - -", 0, 1},           {"w - - 12 40", 12, 78},
      {"b - - 3 40", 3, 79},   {"w - - 0 0", 0, 0},       {"w - - +7 +2", 7, 2},
      {"w - - -5 -3", 0, 0},   {"w - - 70000 1", 70000, 0},
      {"w - - 99999999999999999999 1", int(RULE50_LIMIT), 0},
  };
  Board b;
  for (const Case& c : cases) {
    setUp(b, std::string("4k3/8/8/8/8/8/8/4K3 ") + c.tail);
    EXPECT_EQ(b.st->rule50, c.rule50) << c.tail;
    EXPECT_EQ(b.gamePly, c.gamePly) << c.tail;
  }
}

TEST(Fen, EnPassantSquareKeptOnlyWhenACaptureIsPossible) {
  Board with, without, plain;
  // After 1.e4 no black pawn can take: the square is dropped.
  setUp(without, "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1");
  setUp(plain, "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
  EXPECT_EQ(without.st->epSquare, SQ_NONE);
  // A dropped square must leave no trace in the key, or the same position reached by another route
  // would not compare equal.
  EXPECT_EQ(without.st->key, plain.st->key);
  // With a black pawn on d4 it is kept and keyed.
  setUp(with, "rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1");
  setUp(plain, "rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
  EXPECT_EQ(with.st->epSquare, sq("e3"));
  // The e-file has index 4, and its key is the whole difference between the two positions.
  EXPECT_EQ(with.st->key, plain.st->key ^ ZobristEnPassant[4]);
  // Wrong rank for the side to move: dropped.
  setUp(with, "rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR w KQkq e3 0 1");
  EXPECT_EQ(with.st->epSquare, SQ_NONE);
}

// Fields left out at the end read as "-", "-", 0 and 1: the short text must
// give the same position and key as the full one.
TEST(Fen, MissingTrailingFieldsTakeTheirDefaults) {
  const std::string start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR";
  struct Case {
    // Owned strings, since the rows are built by concatenation and a pointer into a temporary
    // would dangle.
    std::string shortFen, fullFen;
  };
  // The castling field defaults to no rights, so a bare "w" equals "w - - 0 1" and does not grant
  // KQkq. The last row keeps e3 because the black pawn on d4 can take there.
  const Case cases[] = {
      {start + " w KQkq", start + " w KQkq - 0 1"},
      {start + " w KQkq  ", start + " w KQkq - 0 1"},
      {start + " b Qk", start + " b Qk - 0 1"},
      {start + " w -", start + " w - - 0 1"},
      {start + " w", start + " w - - 0 1"},
      {start + " b", start + " b - - 0 1"},
      {start + " w KQkq - 7", start + " w KQkq - 7 1"},
      {start + " w KQkq\n", start + " w KQkq - 0 1"},  // as the command loop hands a line over
      {"rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR b KQkq e3", "rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1"},
  };
  for (const Case& c : cases) {
    // New boards for each row, so that a field the short text leaves out cannot still hold the
    // previous row's value.
    Board shortOne, full;
    ASSERT_TRUE(setPosition(shortOne, c.shortFen.c_str(), false)) << c.shortFen;
    setUp(full, c.fullFen);
    EXPECT_EQ(shortOne.st->key, full.st->key) << c.shortFen;
    EXPECT_EQ(shortOne.st->castlingRights, full.st->castlingRights) << c.shortFen;
    EXPECT_EQ(shortOne.st->epSquare, full.st->epSquare) << c.shortFen;
    EXPECT_EQ(shortOne.st->rule50, full.st->rule50) << c.shortFen;
    EXPECT_EQ(shortOne.gamePly, full.gamePly) << c.shortFen;
  }
}

TEST(Fen, CastlingLettersFollowTheRooksSide) {
  struct Case {
    const char* fen;
    bool chess960;
    int rights;
    // Indexed by right: White king side, White queen side, then the same two for Black. Entries of
    // rights not granted are empty or null and must not reach sq.
    const char* rooks[4];  // per right granted, its rook
  };
  // K and Q pick the outermost rook on their side of the king, so with rooks on a8 and b8 the
  // letter q takes a8. A file letter names the rook directly: K then G ends on g1, while G then K
  // ends on h1.
  const Case cases[] = {
      {"4k3/8/8/8/8/8/8/RK5R w Q - 0 1", true, 1 << WHITE_QUEEN_SIDE, {"", "a1"}},
      {"4k3/8/8/8/8/8/8/RK5R w K - 0 1", true, 1 << WHITE_KING_SIDE, {"h1"}},
      {"4k3/8/8/8/8/8/8/RK5R w A - 0 1", true, 1 << WHITE_QUEEN_SIDE, {"", "a1"}},
      {"4k3/8/8/8/8/8/8/RK5R w H - 0 1", true, 1 << WHITE_KING_SIDE, {"h1"}},
      {"rr2k3/8/8/8/8/8/8/4K3 w q - 0 1", true, 1 << BLACK_QUEEN_SIDE, {"", "", "", "a8"}},
      {"1r2k1r1/8/8/8/8/8/8/4K3 w k - 0 1", true, 1 << BLACK_KING_SIDE, {"", "", "g8"}},
      // K and Q never reach past the king; a letter that finds no rook is dropped.
      {"4k3/8/8/8/8/8/8/R3K3 w K - 0 1", false, 0, {}},
      {"4k3/8/8/8/8/8/8/4K2R w Q - 0 1", false, 0, {}},
      {"4k3/8/8/8/8/8/8/RK6 w K - 0 1", true, 0, {}},
      {"4k3/8/8/8/8/8/8/4K3 w KQ - 0 1", false, 0, {}},
      {"4k3/8/8/8/8/8/8/R3K3 w C - 0 1", false, 0, {}},
      {"4k3/8/8/8/8/8/8/R3K2R w KQkq - 0 1", false, 3, {"h1", "a1"}},
      {"r3k3/8/8/8/8/8/8/4K2R b KQkq - 0 1", false, (1 << WHITE_KING_SIDE) | (1 << BLACK_QUEEN_SIDE),
       {"h1", "", "", "a8"}},
      // A second letter for the same right moves it to the other rook.
      {"4k3/8/8/8/8/8/8/4K1RR w KG - 0 1", false, 1 << WHITE_KING_SIDE, {"g1"}},
      {"4k3/8/8/8/8/8/8/4K1RR w GK - 0 1", false, 1 << WHITE_KING_SIDE, {"h1"}},
  };
  // Reusing the board means the mask check below also catches bits left over from the previous
  // row.
  Board b;
  for (const Case& c : cases) {
    setUp(b, c.fen, c.chess960);
    EXPECT_EQ(b.st->castlingRights, c.rights) << c.fen;
    // Only a granted right's king and rook squares take it away again.
    for (int right = 0; right < 4; ++right) {
      const bool granted = c.rights & (1 << right);
      if (granted) {
        EXPECT_EQ(b.castlingRookSquare[right], sq(c.rooks[right])) << c.fen << " right " << right;
      }
      for (Square s = 0; s < 64; ++s) {
        // right >> 1 is the colour, since rights 0 and 1 are White's and 2 and 3 are Black's. For
        // a right not granted, owner is false on all 64 squares.
        const bool owner = granted && (s == b.kingSquare(right >> 1) || s == b.castlingRookSquare[right]);
        EXPECT_EQ(bool(b.castlingRightsMask[s] & (1 << right)), owner) << c.fen << " right " << right << " square " << int(s);
      }
    }
  }
}

// Saved transposition-table files depend on the exact key sequence; these
// values were computed outside the engine from the generator's definition.
TEST(Zobrist, KeySequence) {
  Board b;
  setUp(b, START_FEN);
  EXPECT_EQ(ZobristPsq[makePiece(WHITE, PAWN)][0], 0x083610FB1CD7C6A5ull);
  EXPECT_EQ(ZobristPsq[makePiece(BLACK, KING)][63], 0x2FE9A4D5AA8D43F6ull);
  EXPECT_EQ(ZobristEnPassant[0], 0x7D56D658294A9988ull);
  EXPECT_EQ(ZobristEnPassant[7], 0x586CDAC18FC14DF7ull);
  EXPECT_EQ(ZobristCastling[1], 0x67E85E44A0C80F99ull);
  EXPECT_EQ(ZobristCastling[8], 0x5E4FCB4DCEE585C3ull);
  // The key of a set of rights is the XOR of its single-right keys, here for 1, 2, 4 and 8, so
  // XORing the keys of two sets gives the key of the rights in which they differ.
  EXPECT_EQ(ZobristCastling[15], 0x67E85E44A0C80F99ull ^ 0x8CB3B4973DD5D7FEull ^ 0xE2A7AD2F6A9172B4ull ^
                                     0x5E4FCB4DCEE585C3ull);
  EXPECT_EQ(ZobristCastling[0], 0u);
  EXPECT_EQ(ZobristSide, 0x4416F6191E3975A5ull);
  EXPECT_EQ(PawnKeyBase, 0x0C6F19A61656271Dull);
  // Code 8 names no piece, so XORing its key into a position must change nothing.
  for (Square s = 0; s < 64; ++s) EXPECT_EQ(ZobristPsq[8][s], 0u);
}

TEST(PsqTable, BuiltFromValuesAndMirrored) {
  Board b;
  setUp(b, START_FEN);
  const Piece wn = makePiece(WHITE, KNIGHT), bn = makePiece(BLACK, KNIGHT);
  // An entry is the piece's value plus its square bonus: 764 - 161 = 603 in the middlegame and 848
  // - 105 = 743 in the endgame.
  EXPECT_EQ(PsqTable[wn][sq("a1")].score, makeScore(764 - 161, 848 - 105));
  // The bonus is stored for four files and mirrored, so h1 reads the value of a1.
  EXPECT_EQ(PsqTable[wn][sq("h1")].score, PsqTable[wn][sq("a1")].score);
  // Black's scores are rank-flipped and negated, which is why a symmetric position sums to 0.
  EXPECT_EQ(PsqTable[bn][sq("a8")].score, -PsqTable[wn][sq("a1")].score);
  EXPECT_EQ(PsqTable[wn][sq("d5")].score, makeScore(764 + 50, 848 + 40));
  EXPECT_EQ(PsqTable[wn][sq("c3")].npm, 764u);
  // White's material sits in the low 16 bits and Black's from bit 16 up, so a single sum can carry
  // both sides' totals.
  EXPECT_EQ(PsqTable[bn][sq("c3")].npm, 764u << 16);
  EXPECT_EQ(PsqTable[makePiece(WHITE, PAWN)][sq("e4")].npm, 0u);
  EXPECT_EQ(PsqTable[makePiece(BLACK, KING)][sq("e8")].npm, 0u);
  for (Square s = 0; s < 64; ++s) {
    // A lookup for an empty square's code must add nothing to the score.
    EXPECT_EQ(PsqTable[0][s].score, 0);
    EXPECT_EQ(PsqTable[8][s].score, 0);
    // s ^ 56 flips the rank and keeps the file, pairing a1 with a8.
    for (int t = PAWN; t <= KING; ++t)
      EXPECT_EQ(PsqTable[makePiece(BLACK, t)][s ^ 56].score, -PsqTable[makePiece(WHITE, t)][s].score);
  }
}

TEST(PsqTable, BonusShape) {
  // Four files suffice because the other half of the board is their mirror image.
  for (int f = 0; f < 4; ++f) {
    // Index 0 is the pawn, which cannot stand on the first or last rank.
    EXPECT_EQ(PsqBonus[0][0][f], 0);
    EXPECT_EQ(PsqBonus[0][7][f], 0);
    for (int r = 0; r < 8; ++r) EXPECT_EQ(egValue(PsqBonus[ROOK - PAWN][r][f]), 0);
    // Each rank is compared with the next one, so r stops at 6; the king's middlegame bonus must
    // fall strictly as it advances.
    for (int r = 0; r < 7; ++r)
      EXPECT_GT(mgValue(PsqBonus[KING - PAWN][r][f]), mgValue(PsqBonus[KING - PAWN][r + 1][f])) << r << f;
  }
  // Finds the king's highest endgame bonus, which d4 and d5 must share; mirroring gives e4 and e5
  // the same value.
  int best = -1000;
  for (int r = 0; r < 8; ++r)
    for (int f = 0; f < 4; ++f) best = std::max(best, egValue(PsqBonus[KING - PAWN][r][f]));
  EXPECT_EQ(egValue(PsqBonus[KING - PAWN][3][3]), best);
  EXPECT_EQ(egValue(PsqBonus[KING - PAWN][4][3]), best);
}

TEST(MoveText, Notation) {
  Board b;
  // Castling is stored as king to rook square. Standard text shows the king's landing square
  // instead, while the same move on the Chess960 board below prints the rook's square, e1h1.
  setUp(b, "r3k2r/1P6/8/8/8/8/8/R3K2R w KQkq - 0 1");
  EXPECT_EQ(text(b, makeMove(sq("e1"), sq("h1"), MT_CASTLING)), "e1g1");
  EXPECT_EQ(text(b, makeMove(sq("e1"), sq("a1"), MT_CASTLING)), "e1c1");
  EXPECT_EQ(text(b, makeMove(sq("b7"), sq("a8"), MT_PROMOTE_QUEEN)), "b7a8q");
  EXPECT_EQ(text(b, makeMove(sq("b7"), sq("b8"), MT_PROMOTE_KNIGHT)), "b7b8n");
  EXPECT_EQ(text(b, MOVE_NONE), "NONE");
  EXPECT_EQ(text(b, NULL_MOVE), "NULL");
  setUp(b, "r3k2r/1P6/8/8/8/8/8/R3K2R w KQkq - 0 1", true);
  EXPECT_EQ(text(b, makeMove(sq("e1"), sq("h1"), MT_CASTLING)), "e1h1");
}

// A long game of knight shuffles: no capture, no pawn move, no null move.
void shuffle(Board& b, int plies) {
  // Four plies restore the starting placement, so the keys repeat while the record stack and
  // pliesFromNull keep growing. The cycle starts with g1f3 on each call and needs all four knights
  // at home.
  const char* cycle[4] = {"g1f3", "g8f6", "f3g1", "f6g8"};
  for (int i = 0; i < plies; ++i) play(b, cycle[i % 4]);
}

TEST(StateStack, CopyToWorkerKeepsAtMostHundredEarlierPlies) {
  Board game, worker;
  setUp(game, START_FEN);
  shuffle(game, 150);
  ASSERT_EQ(game.st - game.stateBegin, 150);
  copyToWorker(game, worker);
  // Record 100 is the root, so 149 records remain above it for further moves.
  EXPECT_EQ(worker.stateEnd - worker.stateBegin, 250);
  EXPECT_EQ(worker.st - worker.stateBegin, 100);
  for (int i = 0; i <= 100; ++i) {
    EXPECT_EQ(worker.st[-i].key, game.st[-i].key) << i;
    // The game's own count reaches 150; the cap keeps a walk back by pliesFromNull from the root
    // inside the copied records.
    EXPECT_LE(worker.st[-i].pliesFromNull, 100) << i;
  }
  EXPECT_EQ(inconsistency(worker), "");

  // A short history is copied whole, below the same root record.
  Board shortGame;
  setUp(shortGame, START_FEN);
  shuffle(shortGame, 6);
  copyToWorker(shortGame, worker);
  // The root keeps index 100 whatever the length of the history, so the six earlier plies lie at
  // 94 to 99.
  EXPECT_EQ(worker.st - worker.stateBegin, 100);
  EXPECT_EQ(worker.st[-6].key, shortGame.stateBegin->key);
  EXPECT_EQ(worker.st->pliesFromNull, 6);
}

TEST(StateStack, CopyPositionAndReserve) {
  Board a, b;
  setUp(a, START_FEN);
  shuffle(a, 70);  // beyond the 64 records of set-up: play() reserves
  // 70 plies need 71 records, the starting one included.
  ASSERT_GE(a.stateEnd - a.stateBegin, 71);
  copyPosition(a, b);
  // copyPosition keeps the whole history at the same indices, where copyToWorker cuts it and
  // places the root at a fixed one.
  EXPECT_EQ(b.st - b.stateBegin, 70);
  EXPECT_GE(b.stateEnd - b.stateBegin, 71);
  for (int i = 0; i <= 70; ++i) EXPECT_EQ(b.stateBegin[i].key, a.stateBegin[i].key);
  EXPECT_EQ(inconsistency(b), "");

  // Growth rule: k records needed give k + (k + 8) / 4.
  Board c;
  setUp(c, START_FEN);
  // The current record plus 63 more makes 64, which still fits, so nothing grows.
  reserveStates(c, 63);
  EXPECT_EQ(c.stateEnd - c.stateBegin, 64);
  // Taken by value, because growing the stack may move the records.
  uint64_t key = c.st->key;
  reserveStates(c, 64);
  // One record more than fits makes 65 needed, and 65 + 73 / 4 = 83 in integer division.
  EXPECT_EQ(c.stateEnd - c.stateBegin, 65 + (65 + 8) / 4);
  // Growing must carry st over to the same index, with the record's contents intact.
  EXPECT_EQ(c.st, c.stateBegin);
  EXPECT_EQ(c.st->key, key);
}

}  // namespace
}  // namespace tarq::test
