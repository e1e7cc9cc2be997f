// Move selection: which moves come out, in which order, and which never do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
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

// A worker-like board with zeroed histories; every continuation table the
// main kind reads is the sentinel.
class Picker : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    initBitboards();
    initGeometry();
    initZobrist();
  }

  void SetUp() override {
    history = new HistoryBlock{};
    sequence = new ContinuationHistory[1];
    clearContinuationHistory(sequence);
    for (auto& t : continuation) t = sentinelTable(sequence);
  }
  void TearDown() override {
    delete history;
    delete[] sequence;
  }

  void setUp(const char* fen) {
    ASSERT_TRUE(setPosition(game, fen, false)) << fen;
    copyToWorker(game, b);
  }

  MovePicker mainPicker(Move ttMove, Depth depth, Move killer1 = MOVE_NONE, Move killer2 = MOVE_NONE,
                        Move counter = MOVE_NONE) {
    const Move killers[2] = {killer1, killer2};
    return MovePicker::main(b, *history, continuation, ttMove, depth, killers, counter);
  }

  Move move(const char* text) {
    const Move m = parseMove(b, text);
    EXPECT_NE(m, MOVE_NONE) << text;
    return m;
  }

  static std::vector<Move> drain(MovePicker&& picker, bool skipQuiets = false) {
    std::vector<Move> out;
    for (Move m; (m = picker.next(skipQuiets)) != MOVE_NONE && out.size() < 400;) out.push_back(m);
    EXPECT_EQ(picker.next(skipQuiets), MOVE_NONE) << "exhausted pickers stay exhausted";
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
  ContinuationHistory* sequence = nullptr;
  const PieceToHistory* continuation[3] = {};
};

constexpr const char* MIDDLE_GAME = "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4";

TEST_F(Picker, ForeignTableMoveIsNeverReturnedByAnyKind) {
  // a3a4 moves from an empty square: what a key collision hands over.
  const Move foreign = makeMove(makeSquare(0, 2), makeSquare(0, 3));
  setUp(MIDDLE_GAME);
  EXPECT_EQ(count(drain(mainPicker(foreign, 5)), foreign), 0);
  EXPECT_EQ(count(drain(MovePicker::quiescence(b, *history, foreign, 0, makeSquare(4, 4))), foreign), 0);
  EXPECT_EQ(count(drain(MovePicker::probCut(b, *history, foreign, -10000)), foreign), 0);

  setUp("4k3/8/8/8/8/8/4r3/R3K3 w - - 0 1");  // in check from e2
  EXPECT_EQ(count(drain(MovePicker::evasions(b, *history, foreign)), foreign), 0);
  // A move that would be fine without the check but does not resolve it.
  const Move ignoresCheck = makeMove(makeSquare(0, 0), makeSquare(0, 4));
  const std::vector<Move> ev = drain(MovePicker::evasions(b, *history, ignoresCheck));
  EXPECT_EQ(count(ev, ignoresCheck), 0);
  for (Move m : legalMoves()) EXPECT_EQ(count(ev, m), 1);
}

TEST_F(Picker, MainKindReturnsEveryMoveOnceWithTableMoveFirst) {
  setUp(MIDDLE_GAME);
  const Move tt = move("d2d3");
  // A killer equal to the table move, the counter move equal to a killer.
  const std::vector<Move> got = drain(mainPicker(tt, 5, tt, move("b1c3"), move("b1c3")));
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

TEST_F(Picker, KillerStagesSkipEnPassantButTakeCastling) {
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
  const std::vector<Move> got = drain(mainPicker(MOVE_NONE, 5, ep, castle));
  EXPECT_EQ(count(got, ep), 1);
  EXPECT_EQ(count(got, castle), 1);
  // Captures available: e5xf6 e.p. (good) only; the castling killer follows.
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got[0], ep);
  EXPECT_EQ(got[1], castle);
}

TEST_F(Picker, SkipQuietsStillGivesKillersCounterAndBadCaptures) {
  // Qxd5 loses the queen for a pawn: a deferred capture.
  setUp("4k3/8/2p5/3p4/8/8/8/3QK3 w - - 0 1");
  const Move badCapture = move("d1d5");
  const Move killer = move("d1d2");
  const Move counter = move("e1f2");
  EXPECT_EQ(drain(mainPicker(MOVE_NONE, 3, killer, MOVE_NONE, counter), true),
            (std::vector<Move>{killer, counter, badCapture}));
  const std::vector<Move> all = drain(mainPicker(MOVE_NONE, 3, killer, MOVE_NONE, counter), false);
  ASSERT_EQ(all.size(), legalMoves().size());
  EXPECT_EQ(all[0], killer);
  EXPECT_EQ(all[1], counter);
  EXPECT_EQ(all.back(), badCapture) << "a losing capture comes after every quiet";
}

TEST_F(Picker, GoodCaptureBoundTruncatesTowardZero) {
  // Bxd5 gives the bishop for the knight: exchange value exactly -62. A
  // capture counts as good when that value is at least
  // -MP_GOOD_CAPTURE_SEE * score / 1024, truncated toward zero. `edge` is
  // the lowest score whose bound reaches -62 (good); one less gives a bound
  // of -61.x, truncated -61 (bad; a floor would make it -62 and good). The
  // scores are ones a capture history can reach.
  setUp("4k3/8/2p5/3n4/8/8/6B1/4K3 w - - 0 1");
  const Move capture = move("g2d5");
  ASSERT_TRUE(seeGe(b, capture, -62));
  ASSERT_FALSE(seeGe(b, capture, -61));
  const int edge = (62 * 1024 + MP_GOOD_CAPTURE_SEE - 1) / MP_GOOD_CAPTURE_SEE;
  ASSERT_NE(MP_GOOD_CAPTURE_SEE * (edge - 1) % 1024, 0)
      << "the bound below the edge must have a fraction, or truncation and floor agree there";
  HistoryEntry& entry = history->captureHistory[b.pieceOn(moveFrom(capture))][moveTo(capture)][typeOf(b.pieceOn(moveTo(capture)))];
  const size_t all = legalMoves().size();
  struct Case { int score; bool good; };
  for (Case c : {Case{edge, true}, Case{edge - 1, false}, Case{edge - 15, false}}) {
    SCOPED_TRACE(c.score);
    entry = HistoryEntry((c.score - KNIGHT_VALUE_MG) * 16);  // score = knight value + entry / 16
    ASSERT_LE(std::abs(int(entry)), 32 * CAPTURE_HISTORY_LIMIT);
    const std::vector<Move> got = drain(mainPicker(MOVE_NONE, 3));
    ASSERT_EQ(got.size(), all);
    EXPECT_EQ(got.front() == capture, c.good);
    EXPECT_EQ(got.back() == capture, !c.good);
  }
}

TEST_F(Picker, QuiescenceKinds) {
  setUp("4k3/8/8/3p1p2/4P3/8/8/R3K3 w - - 0 1");
  const Move toD5 = move("e4d5"), toF5 = move("e4f5"), check = move("a1a8");
  const Square d5 = makeSquare(3, 4);

  // Depth 0: captures, then quiet checks.
  std::vector<Move> got = drain(MovePicker::quiescence(b, *history, MOVE_NONE, 0, d5));
  EXPECT_EQ(count(got, toD5) + count(got, toF5), 2);
  EXPECT_EQ(got.back(), check);

  // Below depth 0 no quiet checks; above -5 every capture, table move first.
  got = drain(MovePicker::quiescence(b, *history, toF5, -4, d5));
  EXPECT_EQ(got, (std::vector<Move>{toF5, toD5}));

  // From -5 down only recaptures on the last target, and a table move to
  // another square is ignored.
  EXPECT_EQ(drain(MovePicker::quiescence(b, *history, toF5, -5, d5)), (std::vector<Move>{toD5}));
  EXPECT_EQ(drain(MovePicker::quiescence(b, *history, toD5, -7, d5)), (std::vector<Move>{toD5}));
}

TEST_F(Picker, EvasionsPutCapturesFirstMostValuableVictimFirst) {
  // White in check from the rook on e2, which the bishop guards: the
  // knight and the queen can take it.
  setUp("4k3/8/8/8/8/3b4/4r3/2N1KQ2 w - - 0 1");
  const std::vector<Move> got = drain(MovePicker::evasions(b, *history, MOVE_NONE));
  ASSERT_GE(got.size(), 2u);
  // Both captures of the rook come first, the cheaper attacker first.
  EXPECT_EQ(got[0], move("c1e2"));
  EXPECT_EQ(got[1], move("f1e2"));
}

TEST_F(Picker, ProbCutKeepsOnlyCapturesReachingTheThreshold) {
  setUp("4k3/8/2p5/3p4/n7/1Q6/8/7K w - - 0 1");
  const Move winsKnight = move("b3a4"), losesQueen = move("b3d5");
  EXPECT_EQ(drain(MovePicker::probCut(b, *history, MOVE_NONE, 0)), (std::vector<Move>{winsKnight}));
  // A quiet table move is no ProbCut move; a losing capture as table move
  // is refused by the threshold.
  EXPECT_EQ(drain(MovePicker::probCut(b, *history, move("h1g2"), 0)), (std::vector<Move>{winsKnight}));
  EXPECT_EQ(drain(MovePicker::probCut(b, *history, losesQueen, 0)), (std::vector<Move>{winsKnight}));
  EXPECT_EQ(drain(MovePicker::probCut(b, *history, losesQueen, -3000)),
            (std::vector<Move>{losesQueen, winsKnight}));
}

}  // namespace
}  // namespace tarq
