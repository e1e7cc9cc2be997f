// The win/draw/loss model: always 1000 in all, certain where the search
// proved something, and ordered the way chances must be.
#include <gtest/gtest.h>

#include "search/wdl.h"

namespace tarq {
namespace {

TEST(Wdl, SumsToAThousandAndIsOrdered) {
  for (int material = 0; material <= 80; material += 2) {
    WdlPerMille previous{0, 0, 1000};
    for (Value v = -4000; v <= 4000; v += 7) {
      const WdlPerMille p = wdlFromScore(v, material);
      ASSERT_EQ(p.win + p.draw + p.loss, 1000) << v << " " << material;
      ASSERT_GE(p.draw, 0) << v << " " << material;
      // A better score never lowers the chance to win nor raises that of losing.
      ASSERT_GE(p.win, previous.win) << v << " " << material;
      ASSERT_LE(p.loss, previous.loss) << v << " " << material;
      // The model sees both sides alike.
      const WdlPerMille q = wdlFromScore(-v, material);
      ASSERT_EQ(p.win, q.loss) << v << " " << material;
      ASSERT_EQ(p.draw, q.draw) << v << " " << material;
      previous = p;
    }
  }
}

TEST(Wdl, ProvenResultsAreCertain) {
  struct Case {
    Value v;
    bool tablebase;
    WdlPerMille expected;
  } cases[] = {
      {VALUE_MATE - 1, false, {1000, 0, 0}},
      {-VALUE_MATE, false, {0, 0, 1000}},
      {VALUE_MATE_IN_MAX_PLY, false, {1000, 0, 0}},
      {-VALUE_MATE_IN_MAX_PLY, false, {0, 0, 1000}},
      {31871, true, {1000, 0, 0}},    // a win the tables prove
      {-31871, true, {0, 0, 1000}},
      {0, true, {0, 1000, 0}},        // a drawn table position
      {2, true, {0, 1000, 0}},        // a win spoilt by the fifty-move rule
      {-180, true, {0, 1000, 0}},     // a loss it saves
  };
  for (const Case& c : cases) {
    const WdlPerMille p = c.tablebase ? wdlFromTablebase(c.v) : wdlFromScore(c.v, 40);
    EXPECT_EQ(p.win, c.expected.win) << c.v;
    EXPECT_EQ(p.draw, c.expected.draw) << c.v;
    EXPECT_EQ(p.loss, c.expected.loss) << c.v;
  }
}

TEST(Wdl, LevelEndingsAreDrawnMoreOften) {
  // Fewer pieces, fewer ways to go wrong: a level ending is mostly a draw,
  // a level middle game much less so.
  EXPECT_GT(wdlFromScore(0, 12).draw, 700);
  EXPECT_GT(wdlFromScore(0, 12).draw, wdlFromScore(0, 78).draw + 200);
  // A clear edge wins in either.
  EXPECT_GT(wdlFromScore(3 * PAWN_VALUE_EG, 12).win, 900);
  EXPECT_GT(wdlFromScore(3 * PAWN_VALUE_EG, 78).win, 800);
}

}  // namespace
}  // namespace tarq
