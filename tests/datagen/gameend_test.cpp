// The rules that end a self-play game and the adjudication of its scores.
#include <gtest/gtest.h>

#include <vector>

#include "board/movegen.h"
#include "datagen/gameend.h"
#include "datagen/opening.h"
#include "datagen_env.h"

namespace tarq {
namespace {

TEST(GameEnd, RulesOnSetUpPositions) {
  startDatagenTables();
  struct Case {
    const char* fen;
    GameEnd end;
    uint8_t result;
  };
  const Case cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", GameEnd::NONE, RESULT_DRAW},
      {"rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3", GameEnd::CHECKMATE, RESULT_BLACK_WINS},
      {"6k1/5ppp/8/8/8/8/8/3R2K1 b - - 0 1", GameEnd::NONE, RESULT_DRAW},
      {"3R2k1/5ppp/8/8/8/8/8/6K1 b - - 0 1", GameEnd::CHECKMATE, RESULT_WHITE_WINS},
      {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", GameEnd::STALEMATE, RESULT_DRAW},
      {"7k/8/8/8/8/8/1R6/K7 w - - 100 80", GameEnd::FIFTY_MOVES, RESULT_DRAW},
      {"7k/8/8/8/8/8/1R6/K7 w - - 99 80", GameEnd::NONE, RESULT_DRAW},
      // mate given on the hundredth half-move is still mate
      {"3R2k1/5ppp/8/8/8/8/8/6K1 b - - 100 80", GameEnd::CHECKMATE, RESULT_WHITE_WINS},
      {"7k/8/8/8/8/8/8/K7 w - - 0 1", GameEnd::INSUFFICIENT_MATERIAL, RESULT_DRAW},
      {"7k/8/8/8/8/8/8/KN6 w - - 0 1", GameEnd::INSUFFICIENT_MATERIAL, RESULT_DRAW},
      {"7k/8/8/8/8/8/8/KB6 b - - 0 1", GameEnd::INSUFFICIENT_MATERIAL, RESULT_DRAW},
      // both bishops on light squares (a8, b1)
      {"b6k/8/8/8/8/8/8/KB6 w - - 0 1", GameEnd::INSUFFICIENT_MATERIAL, RESULT_DRAW},
      // bishops on both colours, knight pairs, any pawn or major: mate can still happen
      {"1b5k/8/8/8/8/8/8/KB6 w - - 0 1", GameEnd::NONE, RESULT_DRAW},
      {"7k/8/8/8/8/8/8/KNN5 w - - 0 1", GameEnd::NONE, RESULT_DRAW},
      {"n6k/8/8/8/8/8/8/KB6 w - - 0 1", GameEnd::NONE, RESULT_DRAW},
      {"7k/8/8/8/8/8/P7/K7 w - - 0 1", GameEnd::NONE, RESULT_DRAW},
      {"7k/8/8/8/8/8/8/KR6 w - - 0 1", GameEnd::NONE, RESULT_DRAW},
  };
  for (const Case& c : cases) {
    Board b;
    ASSERT_TRUE(setPosition(b, c.fen, false)) << c.fen;
    const GameVerdict v = ruleVerdict(b);
    EXPECT_EQ(int(v.end), int(c.end)) << c.fen;
    if (c.end != GameEnd::NONE) {
      EXPECT_EQ(v.result, c.result) << c.fen;
    }
  }
}

// The third occurrence ends the game, not the second; a capture in between
// (the 50-move counter) cuts the look-back.
TEST(GameEnd, ThreefoldRepetitionAlongTheGame) {
  startDatagenTables();
  Board b;
  ASSERT_TRUE(setPosition(b, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false));
  const char* shuffle[] = {"g1f3", "g8f6", "f3g1", "f6g8"};
  std::vector<GameEnd> ends;
  for (int round = 0; round < 2; round++)
    for (const char* text : shuffle) {
      const Move m = parseMove(b, text);
      ASSERT_NE(m, MOVE_NONE) << text;
      playMove(b, m);
      ends.push_back(ruleVerdict(b).end);
    }
  for (size_t i = 0; i + 1 < ends.size(); i++) EXPECT_EQ(int(ends[i]), int(GameEnd::NONE)) << "ply " << i + 1;
  EXPECT_EQ(int(ends.back()), int(GameEnd::REPETITION));

  // A set-up position with a high clock but no history has nothing to repeat.
  ASSERT_TRUE(setPosition(b, "7k/8/8/8/8/8/1R6/K7 w - - 90 80", false));
  EXPECT_EQ(int(ruleVerdict(b).end), int(GameEnd::NONE));
}

TEST(GameEnd, AdjudicationNeedsUnbrokenStreaks) {
  const AdjudicationRules rules;  // win 2000 over 6 plies; draw 20 over 12 plies from ply 80
  struct Case {
    const char* name;
    std::vector<Value> scores;
    int firstPly;
    GameEnd end;  // after the last score (earlier ones: none)
    uint8_t result;
  };
  const std::vector<Value> winning(6, 2500), losing(6, -VALUE_MATE + 10), quiet(12, 15);
  auto with = [](std::vector<Value> v, size_t at, Value s) {
    v[at] = s;
    return v;
  };
  const Case cases[] = {
      {"six plies beyond the threshold", winning, 10, GameEnd::ADJUDICATED_WIN, RESULT_WHITE_WINS},
      {"black mating", losing, 10, GameEnd::ADJUDICATED_WIN, RESULT_BLACK_WINS},
      {"exactly at the threshold counts", std::vector<Value>(6, 2000), 10, GameEnd::ADJUDICATED_WIN, RESULT_WHITE_WINS},
      {"five are not enough", std::vector<Value>(5, 2500), 10, GameEnd::NONE, RESULT_DRAW},
      {"one ply below breaks the streak", with(winning, 3, 1999), 10, GameEnd::NONE, RESULT_DRAW},
      {"sign change breaks the streak", with(winning, 2, -2500), 10, GameEnd::NONE, RESULT_DRAW},
      {"twelve quiet plies late in the game", quiet, 80, GameEnd::ADJUDICATED_DRAW, RESULT_DRAW},
      {"quiet but starting before ply 80", quiet, 79, GameEnd::NONE, RESULT_DRAW},
      {"one lively ply breaks the draw streak", with(quiet, 5, 21), 100, GameEnd::NONE, RESULT_DRAW},
      {"negative scores count as quiet too", std::vector<Value>(12, -20), 100, GameEnd::ADJUDICATED_DRAW, RESULT_DRAW},
  };
  for (const Case& c : cases) {
    Adjudicator a(rules);
    GameVerdict v;
    for (size_t i = 0; i < c.scores.size(); i++) {
      v = a.update(c.scores[i], c.firstPly + int(i));
      if (i + 1 < c.scores.size()) {
        EXPECT_EQ(int(v.end), int(GameEnd::NONE)) << c.name << " at " << i;
      }
    }
    EXPECT_EQ(int(v.end), int(c.end)) << c.name;
    if (c.end != GameEnd::NONE) {
      EXPECT_EQ(v.result, c.result) << c.name;
    }
  }
}

}  // namespace
}  // namespace tarq
