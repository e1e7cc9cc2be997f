// Move generators: emission order, the special cases of each generator,
// castling conditions and move parsing.
#include <algorithm>

#include "board_test_util.h"

namespace tarq::test {
namespace {

using Generator = ScoredMove* (*)(const Board&, ScoredMove*);

std::vector<std::string> generate(const char* fen, Generator gen, bool chess960 = false) {
  Board b;
  setUp(b, fen, chess960);
  ScoredMove list[MAX_MOVES];
  return texts(b, list, gen(b, list));
}

std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> v;
  std::stringstream ss(s);
  std::string w;
  while (ss >> w) v.push_back(w);
  return v;
}

bool contains(const std::vector<std::string>& v, const std::string& m) {
  return std::find(v.begin(), v.end(), m) != v.end();
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(MoveGen, StartPosition) {
  EXPECT_EQ(generate(START_FEN, generateLegal).size(), 20u);
  EXPECT_TRUE(generate(START_FEN, generateCaptures).empty());
  // Single pushes, double pushes, then the knights in piece-list order.
  EXPECT_EQ(generate(START_FEN, generateQuiets),
            split("a2a3 b2b3 c2c3 d2d3 e2e3 f2f3 g2g3 h2h3 a2a4 b2b4 c2c4 d2d4 e2e4 f2f4 g2g4 h2h4 "
                  "b1a3 b1c3 g1f3 g1h3"));
}

TEST(MoveGen, PromotionOrder) {
  // c7 can take on b8 and d8 and push to c8.
  const char* fen = "1n1n3k/2P5/8/8/8/8/8/4K3 w - - 0 1";
  auto pawnMoves = [](std::vector<std::string> v) {
    v.erase(std::remove_if(v.begin(), v.end(), [](const std::string& m) { return m[0] != 'c'; }), v.end());
    return v;
  };
  EXPECT_EQ(pawnMoves(generate(fen, generateCaptures)), split("c7d8q c7b8q c7c8q"));
  EXPECT_EQ(pawnMoves(generate(fen, generateQuiets)),
            split("c7d8r c7d8b c7d8n c7b8r c7b8b c7b8n c7c8r c7c8b c7c8n"));
  EXPECT_EQ(pawnMoves(generate(fen, generateAll)),
            split("c7d8q c7d8r c7d8b c7d8n c7b8q c7b8r c7b8b c7b8n c7c8q c7c8r c7c8b c7c8n"));
  // Black's first capture direction is -9 (towards the a-file).
  EXPECT_EQ(generate("7k/8/8/8/8/8/2p5/1N1N3K b - - 0 1", generateCaptures), split("c2b1q c2d1q c2c1q"));
}

TEST(MoveGen, CaptureOrder) {
  // Queen promotions, pawn captures by direction, en passant, pieces by type, king.
  EXPECT_EQ(generate("r3k3/1P6/8/3pP3/2n1n3/3P4/3n3q/R3K3 w - d6 0 1", generateCaptures),
            split("b7a8q b7b8q d3e4 d3c4 e5d6 a1a8 e1d2"));
}

TEST(MoveGen, EnPassantAndPins) {
  // Produced even for a pinned pawn; removed by the legal filter when the
  // capture exposes the king (both pawns leave the rank, or the pin opens).
  const char* rank = "8/8/8/KPp4r/8/8/8/7k w - c6 0 1";
  EXPECT_TRUE(contains(generate(rank, generateAll), "b5c6"));
  EXPECT_FALSE(contains(generate(rank, generateLegal), "b5c6"));
  const char* diagonal = "4k3/6b1/8/3pP3/8/2K5/8/8 w - d6 0 1";
  EXPECT_TRUE(contains(generate(diagonal, generateCaptures), "e5d6"));
  EXPECT_FALSE(contains(generate(diagonal, generateLegal), "e5d6"));
  EXPECT_TRUE(contains(generate("8/8/8/KPp5/8/8/8/7k w - c6 0 1", generateLegal), "b5c6"));
}

TEST(MoveGen, Evasions) {
  // Double check: king moves only.
  for (const std::string& m : generate("4k3/8/8/8/8/5n2/1N6/r3K3 w - - 0 1", generateEvasions))
    EXPECT_EQ(m.substr(0, 2), "e1") << m;
  // A rank check: no step away along the rank; the adjacent rook may be taken.
  auto adjacent = generate("4k3/8/8/8/8/8/8/3rK3 w - - 0 1", generateEvasions);
  EXPECT_FALSE(contains(adjacent, "e1f1"));
  EXPECT_EQ(sorted(generate("4k3/8/8/8/8/8/8/3rK3 w - - 0 1", generateLegal)), split("e1d1 e1e2 e1f2"));
  auto distant = generate("4k3/8/8/8/8/8/8/r3K3 w - - 0 1", generateEvasions);
  EXPECT_FALSE(contains(distant, "e1f1"));
  EXPECT_FALSE(contains(distant, "e1d1"));
  // Blocks and captures in order: king, pawn pushes, pawn captures, pieces.
  EXPECT_EQ(generate("4k3/8/8/8/1b2N3/P7/2P5/4K3 w - - 0 1", generateEvasions),
            split("e1d1 e1f1 e1e2 e1f2 c2c3 a3b4 e4d2 e4c3"));
  // En passant answers a pawn check, and (in a set-up position) blocks a line.
  EXPECT_TRUE(contains(generate("8/8/8/4k3/2pP4/8/8/4K3 b - d3 0 1", generateEvasions), "c4d3"));
  EXPECT_TRUE(contains(generate("8/8/8/1k6/3Pp3/8/8/4KQ2 b - d3 0 1", generateLegal), "e4d3"));
  // A knight check leaves en passant out.
  EXPECT_FALSE(contains(generate("4k3/8/8/2pP4/8/4n3/8/3K4 w - c6 0 1", generateLegal), "d5c6"));
}

TEST(MoveGen, Castling) {
  struct Case {
    const char* fen;
    bool chess960;
    const char* expected;  // castling moves produced by generateQuiets
  };
  const Case cases[] = {
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", false, "e1g1 e1c1"},
      {"r3kr2/8/8/8/8/8/8/R3K2R w KQq - 0 1", false, "e1c1"},        // f1 attacked
      {"r3k2r/8/8/8/8/8/8/RN2K2R w KQkq - 0 1", false, "e1g1"},      // b1 occupied
      {"1r2k3/8/8/8/8/8/8/R3K3 w Q - 0 1", false, "e1c1"},           // only b1 attacked
      {"4k3/8/8/8/8/8/6p1/R3K2R w KQ - 0 1", false, "e1c1"},         // pawn on g2 hits f1
      {"4k3/8/8/8/8/8/4n3/R3K2R w KQ - 0 1", false, ""},             // knight hits c1 and g1
      {"4k3/8/8/8/8/8/8/rR1K4 w B - 0 1", true, ""},                 // b1 rook shields c1 only before it moves
      {"4k3/8/8/8/8/8/8/1R1K4 w B - 0 1", true, "d1b1"},
      {"4k3/8/8/8/8/8/8/4KRr1 w F - 0 1", true, ""},                 // g1 rook hits the king's target
      {"1r6/8/8/8/8/8/8/1R2K1k1 w B - 0 1", true, "e1b1"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> castles;
    Board b;
    setUp(b, c.fen, c.chess960);
    ScoredMove list[MAX_MOVES];
    ScoredMove* end = generateQuiets(b, list);
    for (ScoredMove* m = list; m != end; ++m)
      if (moveType(m->move) == MT_CASTLING) castles.push_back(text(b, m->move));
    EXPECT_EQ(castles, split(c.expected)) << c.fen;
  }
}

TEST(MoveGen, QuietChecks) {
  // A pawn push uncovering a diagonal check, in both single and double form.
  auto diag = generate("8/7k/8/8/8/8/2P5/1B2K3 w - - 0 1", generateQuietChecks);
  EXPECT_TRUE(contains(diag, "c2c3"));
  EXPECT_TRUE(contains(diag, "c2c4"));
  // A candidate pawn pushed along the king's file uncovers nothing.
  auto file = generate("4k3/8/8/8/8/8/4P3/K3R3 w - - 0 1", generateQuietChecks);
  EXPECT_FALSE(contains(file, "e2e3"));
  EXPECT_FALSE(contains(file, "e2e4"));
  // Knight promotions that check; direct checks by pieces; checking castling.
  EXPECT_EQ(generate("8/1k1P4/8/8/8/8/8/4K3 w - - 0 1", generateQuietChecks), split("d7d8n"));
  EXPECT_EQ(generate("5k2/8/8/8/8/8/8/4K2R w K - 0 1", generateQuietChecks), split("h1f1 h1h8 e1g1"));
}

TEST(MoveGen, ParseMove) {
  Board b;
  setUp(b, "r3k3/1P6/8/8/8/8/8/R3K2R w KQq - 0 1");
  int consumed = 0;
  Move m = parseMove(b, "b7b8Q", &consumed);
  EXPECT_EQ(m, makeMove(makeSquare(1, 6), makeSquare(1, 7), MT_PROMOTE_QUEEN));
  EXPECT_EQ(consumed, 5);
  EXPECT_EQ(parseMove(b, "e1g1 e8c8", &consumed), makeMove(makeSquare(4, 0), makeSquare(7, 0), MT_CASTLING));
  EXPECT_EQ(consumed, 4);
  EXPECT_EQ(parseMove(b, "e1h1"), MOVE_NONE);
  const char* bad[] = {"b7b8", "b7b8k", "e2e4", "e1", "", "a1a9", "e1g1x", "E1G1"};
  for (const char* t : bad) EXPECT_EQ(parseMove(b, t), MOVE_NONE) << t;

  setUp(b, "r3k3/1P6/8/8/8/8/8/R3K2R w KQq - 0 1", true);
  EXPECT_EQ(parseMove(b, "e1h1"), makeMove(makeSquare(4, 0), makeSquare(7, 0), MT_CASTLING));
  EXPECT_EQ(parseMove(b, "e1g1"), MOVE_NONE);
}

}  // namespace
}  // namespace tarq::test
