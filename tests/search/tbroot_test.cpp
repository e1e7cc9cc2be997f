// Ranking and filtering of the root moves.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "search/tbroot.h"
#include "tablebase/tb_support.h"

namespace tarq {
namespace {

// Holds a board's root moves as the search does: a fixed-size array whose first count entries are
// live. setupTablebaseRoot filters the array in place and lowers count, so entries beyond count
// mean nothing and both lookups stop there.
struct RootList {
  std::vector<RootMove> moves = std::vector<RootMove>(MAX_ROOT_MOVES);
  int count = 0;
  explicit RootList(Board& b) {
    ScoredMove legal[MAX_MOVES];
    ScoredMove* end = generateLegal(b, legal);
    for (ScoredMove* m = legal; m < end; ++m) initRootMove(moves[count++], m->move);
  }
  // Returns a set, so comparisons ignore the order that ranking leaves. The board must still be in
  // the root position, because the moves are spelled out from it.
  std::set<std::string> texts(const Board& b) const {
    std::set<std::string> out;
    for (int i = 0; i < count; ++i) {
      char buf[8] = {};
      moveToText(b, moves[i].pv[0], buf);
      out.insert(buf);
    }
    return out;
  }
  // A move that was filtered out yields -99999, which equals no score expected here, so its
  // absence fails the comparison.
  int scoreOf(const Board& b, const std::string& text) const {
    for (int i = 0; i < count; ++i) {
      char buf[8] = {};
      moveToText(b, moves[i].pv[0], buf);
      if (text == buf) return moves[i].score;
    }
    return -99999;
  }
};

// The first value is the piece limit and the last is the MultiPV count; RootsThatDoNotQualify
// varies both.
constexpr TbRootOptions DEFAULT_OPTIONS{6, 1, true, 1};

class TablebaseRoot : public testing::Test {
 protected:
  void SetUp() override {
    TB_REQUIRE_TABLES();
    tbtest::initBoardTables();
    initTablebases(tbtest::syzygyDir().c_str());
  }
  // GoogleTest calls this even when SetUp fails or skips. It also replaces whatever directory a
  // test has set itself, as WdlFallbackWithoutDtzFiles does.
  void TearDown() override { initTablebases(nullptr); }
  SearchContext ctx;  // receives the root step's verdict
};

TEST_F(TablebaseRoot, DrawnRootKeepsOnlyDrawingMoves) {
  // Only Kxe4 holds the draw (reference: every other move loses).
  tbtest::TestBoard t("8/8/8/3K4/4pp2/2k5/8/8 w - - 0 6");
  ASSERT_TRUE(t.ok);
  RootList list(t.b);
  EXPECT_EQ(setupTablebaseRoot(t.b, list.moves.data(), list.count, DEFAULT_OPTIONS, ctx), 1);
  EXPECT_TRUE(ctx.rootInTB);
  EXPECT_EQ(list.texts(t.b), std::set<std::string>{"d5e4"});
  EXPECT_EQ(ctx.tbRootScore, 0);
  EXPECT_EQ(ctx.tbCardinality, 0);  // DTZ ranking done: no probing in the search
}

TEST_F(TablebaseRoot, WinningRootKeepsWinningMovesWithinTheCounter) {
  // Reference WDL after each move: 2 for all but c7e5, c7e7, c7f7, c7g7.
  const char* fen = "8/2Q5/5k2/8/6K1/8/8/3N4 w - - 0 34";
  tbtest::TestBoard t(fen);
  ASSERT_TRUE(t.ok);
  // Never passed to the setup call, so it keeps the full move list from which the expected set is
  // built.
  RootList all(t.b);
  RootList list(t.b);
  ASSERT_GT(setupTablebaseRoot(t.b, list.moves.data(), list.count, DEFAULT_OPTIONS, ctx), 0);
  std::set<std::string> expected = all.texts(t.b);
  // Each of these puts the queen undefended next to the black king. After the capture only king
  // and knight remain against a king, which is a draw.
  for (const char* losing : {"c7e5", "c7e7", "c7f7", "c7g7"}) expected.erase(losing);
  EXPECT_EQ(list.texts(t.b), expected);
  EXPECT_EQ(ctx.tbRootScore, 31871);

  // Late in the 50-move window only the fastest conversions remain, and the
  // win is scored below a sure win.
  tbtest::TestBoard late("8/2Q5/5k2/8/6K1/8/8/3N4 w - - 95 34");
  ASSERT_TRUE(late.ok);
  RootList lateList(late.b);
  ASSERT_GT(setupTablebaseRoot(late.b, lateList.moves.data(), lateList.count, DEFAULT_OPTIONS, ctx), 0);
  // 95 is the halfmove clock from the FEN. The value is 98 * 240 / 200 = 117, as integer division
  // drops the .6.
  EXPECT_EQ(ctx.tbRootScore, ((200 - 7 - 95) * 240) / 200);
  // With an empty list the checks below would pass without testing anything.
  ASSERT_GE(lateList.count, 1);
  for (int i = 0; i < lateList.count; ++i) {
    EXPECT_GT(lateList.moves[i].score, 0);
    EXPECT_EQ(lateList.moves[i].score, lateList.moves[0].score);  // only the quickest
  }
  for (const std::string& m : lateList.texts(late.b)) EXPECT_TRUE(expected.count(m)) << m;
}

TEST_F(TablebaseRoot, MateInOneScoresOne) {
  tbtest::TestBoard t("k7/8/1K6/8/8/8/8/6Q1 w - - 0 1");
  ASSERT_TRUE(t.ok);
  RootList list(t.b);
  ASSERT_GT(setupTablebaseRoot(t.b, list.moves.data(), list.count, DEFAULT_OPTIONS, ctx), 0);
  // The move's own score and the root score are on different scales: 1 here against 31871 in ctx.
  EXPECT_EQ(list.scoreOf(t.b, "g1g8"), 1);
  EXPECT_EQ(ctx.tbRootScore, 31871);
}

TEST_F(TablebaseRoot, CursedWinAndTheFiftyMoveOption) {
  // Reference: wdl 1, dtz 109; the moves keeping the cursed win score 1.
  const char* fen = "3K4/8/8/8/3B4/3n4/3k4/3B4 w - - 0 57";
  // The black king attacks the bishop on d1, and these are the bishop moves that leave its reach.
  // The test asks that the kept moves lie within this set, not that all five survive.
  const std::set<std::string> cursed = {"d1a4", "d1b3", "d1f3", "d1g4", "d1h5"};
  for (bool rule50 : {true, false}) {
    SCOPED_TRACE(rule50);
    tbtest::TestBoard t(fen);
  ASSERT_TRUE(t.ok);
    // Filtering is destructive, so each pass needs a new list. ctx is shared, so the second pass
    // must overwrite the 2 left by the first.
    RootList list(t.b);
    TbRootOptions options = DEFAULT_OPTIONS;
    options.rule50 = rule50;
    ASSERT_GT(setupTablebaseRoot(t.b, list.moves.data(), list.count, options, ctx), 0);
    // A dtz of 109 exceeds the 100 plies of the fifty-move rule, so the win counts as barely
    // better than a draw. With the rule off it scores like any other win.
    EXPECT_EQ(ctx.tbRootScore, rule50 ? 2 : 31871);
    for (const std::string& m : list.texts(t.b)) EXPECT_TRUE(cursed.count(m)) << m;
    EXPECT_GE(list.count, 1);
  }
}

TEST_F(TablebaseRoot, WdlFallbackWithoutDtzFiles) {
  tbtest::TempDir dir;
  // Only WDL files are copied. The two smaller tables cover the positions after Black captures the
  // knight or the queen.
  tbtest::copyTable("KQNvK.rtbw", dir);
  tbtest::copyTable("KQvK.rtbw", dir);
  tbtest::copyTable("KNvK.rtbw", dir);
  initTablebases(dir.str().c_str());
  tbtest::TestBoard t("8/2Q5/5k2/8/6K1/8/8/3N4 w - - 0 34");
  ASSERT_TRUE(t.ok);
  RootList list(t.b);
  const int all = list.count;
  ASSERT_GT(setupTablebaseRoot(t.b, list.moves.data(), list.count, DEFAULT_OPTIONS, ctx), 0);
  EXPECT_TRUE(ctx.rootInTB);
  // The same four queen giveaways as in the DTZ test are dropped.
  EXPECT_EQ(list.count, all - 4);
  EXPECT_EQ(ctx.tbRootScore, 31871);
  EXPECT_EQ(ctx.tbCardinality, 4);  // a won root keeps probing in the search
  EXPECT_EQ(ctx.tbProbeDepth, 0);   // the limit was above the largest table

  tbtest::TestBoard drawn("8/8/8/4k3/8/8/3N4/4K3 w - - 0 1");
  ASSERT_TRUE(drawn.ok);
  RootList drawnList(drawn.b);
  ASSERT_GT(setupTablebaseRoot(drawn.b, drawnList.moves.data(), drawnList.count, DEFAULT_OPTIONS, ctx), 0);
  // ctx still held 4 from the won root, so this also shows that a drawn root resets it.
  EXPECT_EQ(ctx.tbCardinality, 0);
}

TEST_F(TablebaseRoot, RootsThatDoNotQualify) {
  struct Case {
    const char* fen;
    TbRootOptions options;
  };
  // Each row breaks one condition. The last has five pieces, within the limit of 6, so only the
  // absent table rules it out.
  const Case cases[] = {
      {"4k3/8/8/8/8/8/8/R3K3 w Q - 0 1", DEFAULT_OPTIONS},              // castling right left
      {"8/2Q5/5k2/8/6K1/8/8/3N4 w - - 0 34", {6, 1, true, 2}},          // MultiPV 2
      {"8/2Q5/5k2/8/6K1/8/8/3N4 w - - 0 34", {3, 1, true, 1}},          // above the limit
      {"8/8/8/8/8/7k/8/KQRR4 w - - 0 1", DEFAULT_OPTIONS},             // no such table
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fen);
    tbtest::TestBoard t(c.fen);
    ASSERT_TRUE(t.ok);
    RootList list(t.b);
    const int before = list.count;
    EXPECT_EQ(setupTablebaseRoot(t.b, list.moves.data(), list.count, c.options, ctx), 0);
    EXPECT_FALSE(ctx.rootInTB);
    // A root that does not qualify must keep all its moves for the normal search.
    EXPECT_EQ(list.count, before);
  }
}

}  // namespace
}  // namespace tarq
