// Move selection: which moves come out, in which order, and which never do.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "board/bitboard.h"
#include "board/board.h"
#include "board/legality.h"
#include "board/movegen.h"
#include "search/movepick.h"

namespace tarq {
namespace {

TEST(PartialInsertionSort, SortsOnlyEntriesAtOrAboveTheLimitKeepingTies) {
  // score, id; ids show where equal scores end up.
  std::vector<ScoredMove> list = {{1, 5}, {2, 1}, {3, 9}, {4, 3}, {5, 9}, {6, -10}, {7, 4}};
  partialInsertionSort(list.data(), list.data() + list.size(), 4);
  std::vector<Move> order;
  for (const ScoredMove& s : list) order.push_back(s.move);
  // The first entry always belongs to the sorted prefix; the two 9s keep
  // their order; entries below the limit follow in no particular order.
  const std::vector<Move> prefix(order.begin(), order.begin() + 4);
  EXPECT_EQ(prefix, (std::vector<Move>{3, 5, 1, 7}));
  std::vector<Move> rest(order.begin() + 4, order.end());
  std::sort(rest.begin(), rest.end());
  EXPECT_EQ(rest, (std::vector<Move>{2, 4, 6}));
}

TEST(PartialInsertionSort, LowLimitSortsEverything) {
  std::vector<ScoredMove> list = {{1, -3}, {2, 8}, {3, 0}, {4, 8}, {5, -50}};
  partialInsertionSort(list.data(), list.data() + list.size(), -1000000);
  std::vector<Move> order;
  for (const ScoredMove& s : list) order.push_back(s.move);
  EXPECT_EQ(order, (std::vector<Move>{2, 4, 3, 1, 5}));
  partialInsertionSort(list.data(), list.data(), 0);  // empty range is fine
}

// A worker-like board: the position copied so that records before the root
// exist, the search fields cleared, the list space pointed at a buffer.
class Selector : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    initBitboards();
    initGeometry();
    initZobrist();
  }

  void SetUp() override {
    history = new HistoryBlock{};
    sequence = new SequenceHistory[1];
    clearSequenceHistory(sequence);
  }
  void TearDown() override {
    delete history;
    delete[] sequence;
  }

  void setUp(const char* fen) {
    ASSERT_TRUE(setPosition(game, fen, false)) << fen;
    copyToWorker(game, b);
    for (PlyState* p = b.st - 5; p <= b.st + 2; ++p) {
      p->sequenceTable = sentinelTable(sequence);
      p->currentMove = p->excludedMove = p->killer1 = p->killer2 = MOVE_NONE;
      p->moveCount = 0;
    }
    (b.st - 1)->end = buffer;
  }

  Move move(const char* text) {
    const Move m = parseMove(b, text);
    EXPECT_NE(m, MOVE_NONE) << text;
    return m;
  }

  std::vector<Move> drain(bool skipQuiets = false) {
    std::vector<Move> out;
    for (Move m; (m = nextMove(b, *history, skipQuiets)) != MOVE_NONE && out.size() < 400;) out.push_back(m);
    EXPECT_EQ(nextMove(b, *history, skipQuiets), MOVE_NONE) << "exhausted selectors stay exhausted";
    return out;
  }

  std::vector<Move> legalMoves() {
    ScoredMove list[MAX_MOVES];
    std::vector<Move> out;
    for (ScoredMove* p = list, *e = generateLegal(b, list); p < e; ++p) out.push_back(p->move);
    return out;
  }

  static int count(const std::vector<Move>& v, Move m) { return int(std::count(v.begin(), v.end(), m)); }

  Board game, b;
  HistoryBlock* history = nullptr;
  SequenceHistory* sequence = nullptr;
  ScoredMove buffer[8 * MAX_MOVES];
};

constexpr const char* MIDDLE_GAME = "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4";

TEST_F(Selector, ForeignTableMoveIsNeverReturnedByAnyKind) {
  // a3a4 moves from an empty square: what a key collision hands over.
  const Move foreign = makeMove(makeSquare(0, 2), makeSquare(0, 3));
  setUp(MIDDLE_GAME);
  initMainSelector(b, *history, foreign, 5);
  EXPECT_EQ(count(drain(), foreign), 0);
  initQuiescenceSelector(b, foreign, 0, makeSquare(4, 4));
  EXPECT_EQ(count(drain(), foreign), 0);
  initProbCutSelector(b, foreign, -10000);
  EXPECT_EQ(count(drain(), foreign), 0);

  setUp("4k3/8/8/8/8/8/4r3/R3K3 w - - 0 1");  // in check from e2
  initEvasionSelector(b, foreign);
  EXPECT_EQ(count(drain(), foreign), 0);
  // A move that would be fine without the check but does not resolve it.
  const Move ignoresCheck = makeMove(makeSquare(0, 0), makeSquare(0, 4));
  initEvasionSelector(b, ignoresCheck);
  const std::vector<Move> ev = drain();
  EXPECT_EQ(count(ev, ignoresCheck), 0);
  for (Move m : legalMoves()) EXPECT_EQ(count(ev, m), 1);
}

TEST_F(Selector, MainKindReturnsEveryMoveOnceWithTableMoveFirst) {
  setUp(MIDDLE_GAME);
  const Move tt = move("d2d3");
  b.st->killer1 = tt;                      // killer equal to the table move
  b.st->killer2 = move("b1c3");
  history->counter[b.pieceOn(0)][0] = move("b1c3");  // counter equal to a killer
  initMainSelector(b, *history, tt, 5);
  const std::vector<Move> got = drain();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0], tt);
  for (Move m : got) EXPECT_EQ(count(got, m), 1) << "returned twice";
  // Every pseudo-legal move comes out; castling is pseudo-legal here and
  // legal too, so the list is exactly the legal moves.
  std::vector<Move> a = got, l = legalMoves();
  std::sort(a.begin(), a.end());
  std::sort(l.begin(), l.end());
  EXPECT_EQ(a, l);
}

TEST_F(Selector, KillerStagesSkipEnPassantButTakeCastling) {
  // e5xf6 en passant is available; as a killer it must wait for the capture
  // stage (returned once), whereas a castling killer comes straight after
  // the captures, before all quiets.
  setUp("rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQK2R w KQkq f6 0 3");
  Move ep = MOVE_NONE, castle = MOVE_NONE;
  for (Move m : legalMoves()) {
    if (moveType(m) == MT_EN_PASSANT) ep = m;
    if (moveType(m) == MT_CASTLING) castle = m;
  }
  ASSERT_NE(ep, MOVE_NONE);
  ASSERT_NE(castle, MOVE_NONE);
  b.st->killer1 = ep;
  b.st->killer2 = castle;
  initMainSelector(b, *history, MOVE_NONE, 5);
  const std::vector<Move> got = drain();
  EXPECT_EQ(count(got, ep), 1);
  EXPECT_EQ(count(got, castle), 1);
  // Captures available: e5xf6 e.p. (good) only; the castling killer follows.
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got[0], ep);
  EXPECT_EQ(got[1], castle);
}

TEST_F(Selector, SkipQuietsStillGivesKillersCounterAndBadCaptures) {
  // Qxd5 loses the queen for a pawn: a deferred capture.
  setUp("4k3/8/2p5/3p4/8/8/8/3QK3 w - - 0 1");
  const Move badCapture = move("d1d5");
  const Move killer = move("d1d2");
  const Move counter = move("e1f2");
  b.st->killer1 = killer;
  history->counter[b.pieceOn(0)][0] = counter;  // previous move: none, square a1

  initMainSelector(b, *history, MOVE_NONE, 3);
  EXPECT_EQ(drain(true), (std::vector<Move>{killer, counter, badCapture}));

  initMainSelector(b, *history, MOVE_NONE, 3);
  const std::vector<Move> all = drain(false);
  ASSERT_EQ(all.size(), legalMoves().size());
  EXPECT_EQ(all[0], killer);
  EXPECT_EQ(all[1], counter);
  EXPECT_EQ(all.back(), badCapture) << "a losing capture comes after every quiet";
}

TEST_F(Selector, GoodCaptureBoundTruncatesTowardZero) {
  // Rxd5 loses the rook for a pawn: exchange value exactly -1111. A capture
  // counts as good when that value is at least -55 * score / 1024, truncated
  // toward zero: score 20685 gives -1111.0x (good), 20684 gives -1110.96,
  // truncated -1110 (bad; a floor would make it -1111 and good).
  setUp("4k3/8/2p5/3p4/8/8/8/3RK3 w - - 0 1");
  const Move capture = move("d1d5");
  ASSERT_TRUE(seeGe(b, capture, -1111));
  ASSERT_FALSE(seeGe(b, capture, -1110));
  int32_t& entry = history->capture[b.pieceOn(moveFrom(capture))][moveTo(capture)][typeOf(b.pieceOn(moveTo(capture)))];
  const size_t all = legalMoves().size();
  struct Case { int score; bool good; };
  for (Case c : {Case{20685, true}, Case{20684, false}, Case{20667, false}}) {
    SCOPED_TRACE(c.score);
    entry = (c.score - PAWN_VALUE_MG) * 16;  // score = pawn value + entry / 16
    initMainSelector(b, *history, MOVE_NONE, 3);
    const std::vector<Move> got = drain();
    ASSERT_EQ(got.size(), all);
    EXPECT_EQ(got.front() == capture, c.good);
    EXPECT_EQ(got.back() == capture, !c.good);
  }
}

TEST_F(Selector, QuiescenceKinds) {
  setUp("4k3/8/8/3p1p2/4P3/8/8/R3K3 w - - 0 1");
  const Move toD5 = move("e4d5"), toF5 = move("e4f5"), check = move("a1a8");
  const Square d5 = makeSquare(3, 4);

  // Depth 0: captures, then quiet checks.
  initQuiescenceSelector(b, MOVE_NONE, 0, d5);
  std::vector<Move> got = drain();
  EXPECT_EQ(count(got, toD5) + count(got, toF5), 2);
  EXPECT_EQ(got.back(), check);

  // Below depth 0 no quiet checks; above -5 every capture, table move first.
  initQuiescenceSelector(b, toF5, -4, d5);
  got = drain();
  EXPECT_EQ(got, (std::vector<Move>{toF5, toD5}));

  // From -5 down only recaptures on the last target, and a table move to
  // another square is ignored.
  initQuiescenceSelector(b, toF5, -5, d5);
  EXPECT_EQ(drain(), (std::vector<Move>{toD5}));
  initQuiescenceSelector(b, toD5, -7, d5);
  EXPECT_EQ(drain(), (std::vector<Move>{toD5}));
}

TEST_F(Selector, EvasionsPutCapturesFirstMostValuableVictimFirst) {
  // White in check from the rook on e2, which the bishop guards: the
  // knight and the queen can take it.
  setUp("4k3/8/8/8/8/3b4/4r3/2N1KQ2 w - - 0 1");
  initEvasionSelector(b, MOVE_NONE);
  const std::vector<Move> got = drain();
  ASSERT_GE(got.size(), 2u);
  // Both captures of the rook come first, the cheaper attacker first.
  EXPECT_EQ(got[0], move("c1e2"));
  EXPECT_EQ(got[1], move("f1e2"));
}

TEST_F(Selector, ProbCutKeepsOnlyCapturesReachingTheThreshold) {
  setUp("4k3/8/2p5/3p4/n7/1Q6/8/7K w - - 0 1");
  const Move winsKnight = move("b3a4"), losesQueen = move("b3d5");
  initProbCutSelector(b, MOVE_NONE, 0);
  EXPECT_EQ(drain(), (std::vector<Move>{winsKnight}));
  // A quiet table move is no ProbCut move; a losing capture as table move
  // is refused by the threshold.
  initProbCutSelector(b, move("h1g2"), 0);
  EXPECT_EQ(drain(), (std::vector<Move>{winsKnight}));
  initProbCutSelector(b, losesQueen, 0);
  EXPECT_EQ(drain(), (std::vector<Move>{winsKnight}));
  initProbCutSelector(b, losesQueen, -3000);
  EXPECT_EQ(drain(), (std::vector<Move>{losesQueen, winsKnight}));
}

}  // namespace
}  // namespace tarq
