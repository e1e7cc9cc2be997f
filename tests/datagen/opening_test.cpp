// Random openings: legal, fixed by the seed, different per thread.
#include <gtest/gtest.h>

#include "datagen/opening.h"
#include "datagen_env.h"

namespace tarq {
namespace {

// Draws openings from seeded generators and compares board keys: equal thread seeds must give
// equal positions, another thread number a different one. Text that is no FEN and games already
// over must be refused.
constexpr const char* START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

TEST(Opening, OpeningsAreRandomLegalPliesFixedByTheSeed) {
  startDatagenTables();
  Board a, b, c;
  Rng ra(threadSeed(7, 0)), rb(threadSeed(7, 0)), rc(threadSeed(7, 1));
  ASSERT_TRUE(setUpOpening(a, START, 8, ra));
  ASSERT_TRUE(setUpOpening(b, START, 8, rb));
  ASSERT_TRUE(setUpOpening(c, START, 8, rc));
  EXPECT_EQ(a.gamePly, 8);
  EXPECT_EQ(a.st->key, b.st->key);
  EXPECT_NE(a.st->key, c.st->key) << "another thread draws other openings";
  EXPECT_FALSE(setUpOpening(a, "not a fen", 8, ra));
}

TEST(Opening, BookPositionIsKeptOrRefusedWhenTheGameIsOver) {
  startDatagenTables();
  Board b;
  Rng rng(1);
  const char* fen = "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 5 20";
  ASSERT_TRUE(setUpOpening(b, fen, 0, rng));
  Board same;
  ASSERT_TRUE(setPosition(same, fen, false));
  // With zero plies nothing is drawn, so the key equals that of the FEN set directly.
  EXPECT_EQ(b.st->key, same.st->key);
  // Mated, stalemated: no amount of redrawing helps.
  EXPECT_FALSE(setUpOpening(b, "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3", 2, rng));
  // Zero plies do not skip the check for a finished game.
  EXPECT_FALSE(setUpOpening(b, "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", 0, rng));
}

}  // namespace
}  // namespace tarq
