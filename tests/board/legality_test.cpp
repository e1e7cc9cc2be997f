// isPseudoLegal, isLegal and seeGe on hand-made cases, and the legality tests
// checked exhaustively against the generators over small trees.
#include <algorithm>
#include <fstream>
#include <set>

#include "board/legality.h"
#include "board_test_util.h"

namespace tarq::test {
namespace {

constexpr Square sq(const char* name) { return makeSquare(name[0] - 'a', name[1] - '1'); }

// "e1h1" is read as origin and target by position; a promotion is given through type, not by a
// fifth letter.
Move mv(const char* t, int type = MT_NORMAL) { return makeMove(sq(t), sq(t + 2), type); }

TEST(Legality, PseudoLegalAndLegalCases) {
  struct Case {
    const char* fen;
    Move move;
    bool pseudoLegal, legal;  // legal is only consulted when pseudo-legal
    const char* why;
  };
  // The rook on f2 attacks e2 and f1, which rules out the king step to e2 and castling king side,
  // while d1 stays free.
  const char* open = "4k3/8/8/8/8/8/5r2/R3K2R w KQ - 0 1";
  // The rook on a1 checks along rank 1 and its line runs on through the king, so f1 is as closed
  // as d1.
  const char* rankCheck = "4k3/8/8/8/8/1N6/8/r3K3 w - - 0 1";
  // The a1 rook and the f3 knight both give check, so a block on d1 stops just one of them.
  const char* doubleCheck = "4k3/8/8/8/8/5n2/1N6/r3K3 w - - 0 1";
  // The rook on e2 is pinned by the one on e7 and may move along the e-file, the capture included.
  const char* pin = "4k3/4r3/8/8/8/8/4R3/4K3 w - - 0 1";
  // The first flag shows which function must refuse a move. Out of check, a king step into attack
  // and a pinned piece leaving its line pass isPseudoLegal and are caught by isLegal. In check,
  // the bad evasions here already fail isPseudoLegal, as do the unsound castling and en-passant
  // moves. With the king on a5 and a rook on h5, b5xc6 en passant clears both pawns from rank 5
  // and exposes the king.
  const Case cases[] = {
      {open, MOVE_NONE, false, false, "no move"},
      {open, NULL_MOVE, false, false, "null move"},
      {open, makeMove(sq("e1"), sq("f1"), 1), false, false, "type never produced"},
      {open, makeMove(sq("e1"), sq("f1"), 9), false, false, "type never produced"},
      {open, mv("e8d8"), false, false, "not our piece"},
      {open, mv("e1e2"), true, false, "king into an attacked square, not in check"},
      {open, mv("e1d1"), true, true, "king to a safe square"},
      {"4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", mv("e1h1", MT_CASTLING), true, true, "castling"},
      {open, mv("e1h1", MT_CASTLING), false, false, "castling through an attacked square"},
      {"4k3/8/8/8/8/8/8/R3K2R w Q - 0 1", mv("e1h1", MT_CASTLING), false, false, "castling right lost"},
      {open, mv("e1g1", MT_CASTLING), false, false, "castling must name the rook"},
      {open, mv("a1a8"), true, true, "rook along the file"},
      {open, mv("a1b2"), false, false, "rook diagonally"},
      {open, mv("h1h3"), true, true, "rook"},
      {"4k3/8/8/8/8/8/P7/4K3 w - - 0 1", mv("a2a3", MT_PROMOTE_QUEEN), false, false, "promotion off the last rank"},
      {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", mv("a7a8"), false, false, "plain pawn move to the last rank"},
      {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", mv("a7a8", MT_PROMOTE_KNIGHT), true, true, "promotion"},
      {"4k3/8/8/8/8/8/P7/4K3 w - - 0 1", mv("a2a4"), true, true, "double step"},
      {"4k3/8/8/8/8/p7/P7/4K3 w - - 0 1", mv("a2a4"), false, false, "double step through a piece"},
      {"4k3/8/8/8/8/P7/8/4K3 w - - 0 1", mv("a3a5"), false, false, "double step off the second rank"},
      {"4k3/8/8/8/8/8/P7/4K3 w - - 0 1", mv("a2b3"), false, false, "pawn capture of nothing"},
      {rankCheck, mv("b3d2"), false, false, "in check: neither blocks nor captures"},
      {rankCheck, mv("b3c1"), true, true, "in check: blocks"},
      {rankCheck, mv("b3a1"), true, true, "in check: captures"},
      {rankCheck, mv("e1f1"), false, false, "in check: away along the checking rank"},
      {rankCheck, mv("e1d1"), false, false, "in check: onto the checking rank"},
      {rankCheck, mv("e1e2"), true, true, "in check: off the line"},
      {doubleCheck, mv("b2d1"), false, false, "double check: a block does not do"},
      {doubleCheck, mv("e1e2"), true, true, "double check: king move"},
      {pin, mv("e2e5"), true, true, "pinned along the line"},
      {pin, mv("e2e7"), true, true, "pinned piece takes the pinner"},
      {pin, mv("e2d2"), true, false, "pinned piece off the line"},
      {"8/8/8/KPp4r/8/8/8/7k w - c6 0 1", mv("b5c6", MT_EN_PASSANT), false, false, "en passant opens the rank"},
      {"8/8/8/KPp5/8/8/8/7k w - c6 0 1", mv("b5c6", MT_EN_PASSANT), true, true, "en passant"},
      {"8/8/8/KPp5/8/8/8/7k w - c6 0 1", mv("b5a6", MT_EN_PASSANT), false, false, "en passant to the wrong square"},
      {"4k3/8/8/2pP4/8/4n3/8/3K4 w - c6 0 1", mv("d5c6", MT_EN_PASSANT), false, false,
       "en passant leaves a knight's check standing"},
      {"8/8/8/1k6/3Pp3/8/8/4KQ2 b - d3 0 1", mv("e4d3", MT_EN_PASSANT), true, true, "en passant blocks a check"},
  };
  Board b;
  for (const Case& c : cases) {
    setUp(b, c.fen);
    bool pseudo = isPseudoLegal(b, c.move);
    EXPECT_EQ(pseudo, c.pseudoLegal) << c.why << ": " << c.fen;
    // isLegal is asked only about moves that passed the first test, so the last flag of a refused
    // row has no effect.
    if (pseudo) {
      EXPECT_EQ(isLegal(b, c.move), c.legal) << c.why << ": " << c.fen;
    }
  }
}

// seeGe says whether the exchange on the target square nets at least the threshold, so two
// neighbouring thresholds pin the exact value: a knight won outright passes 764 and fails 765.
TEST(Legality, StaticExchange) {
  struct Case {
    const char* fen;
    Move move;
    Value threshold;
    bool expected;
    const char* why;
  };
  const char* pxn = "4k3/8/8/3n4/4P3/8/8/4K3 w - - 0 1";
  // Queen takes pawn wins 171 and loses 2500 to the c6 pawn: 171 - 2500 = -2329.
  const char* qxp = "4k3/8/2p5/3p4/8/8/8/3QK3 w - - 0 1";
  // After the rook from d2 takes and is recaptured, the d1 rook takes back along the file it
  // opened; rook for rook cancels and leaves the pawn's 171.
  const char* xray = "3rk3/8/8/3p4/8/8/3R4/3RK3 w - - 0 1";
  const char* noXray = "3rk3/8/8/3p4/8/8/3R4/4K3 w - - 0 1";
  // With a rook on e1 the e6 pawn is pinned to the king on e8 and cannot recapture on d5, so the
  // knight's 764 stands. The next position differs in that rook alone.
  const char* pinnedDefender = "4k3/8/4p3/3n4/8/8/8/3RR1K1 w - - 0 1";
  const char* freeDefender = "4k3/8/4p3/3n4/8/8/8/3R2K1 w - - 0 1";
  // A promotion counts as an even exchange even when it captures: taking the knight on b8 passes 0
  // and fails 1. A quiet move starts from 0, so a rook landing on d4, where the e5 pawn attacks
  // it, falls below.
  const Case cases[] = {
      {pxn, mv("e4d5"), 0, true, "pawn takes knight"},
      {pxn, mv("e4d5"), 764, true, "wins exactly a knight"},
      {pxn, mv("e4d5"), 765, false, "not more"},
      {qxp, mv("d1d5"), 0, false, "queen takes a defended pawn"},
      {qxp, mv("d1d5"), -2329, true, "loses queen for pawn at most"},
      {xray, mv("d2d5"), 171, true, "the rook behind recaptures"},
      {xray, mv("d2d5"), 172, false, "but wins no more than the pawn"},
      {noXray, mv("d2d5"), 0, false, "without it the rook is lost"},
      {pinnedDefender, mv("d1d5"), 764, true, "a defender pinned to its king does not count"},
      {freeDefender, mv("d1d5"), 0, false, "an unpinned defender does"},
      {"1n2k3/P7/8/8/8/8/8/4K3 w - - 0 1", mv("a7b8", MT_PROMOTE_QUEEN), 1, false, "promotion, threshold 1"},
      {"1n2k3/P7/8/8/8/8/8/4K3 w - - 0 1", mv("a7b8", MT_PROMOTE_QUEEN), 0, true, "promotion, threshold 0"},
      {"4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", mv("e1h1", MT_CASTLING), 0, true, "castling, threshold 0"},
      {"4k3/8/8/4p3/8/8/8/3RK3 w - - 0 1", mv("d1d4"), 0, false, "quiet move onto an attacked square"},
      {"4k3/8/8/8/8/8/8/3RK3 w - - 0 1", mv("d1d4"), 0, true, "quiet move onto a safe square"},
  };
  Board b;
  for (const Case& c : cases) {
    setUp(b, c.fen);
    EXPECT_EQ(seeGe(b, c.move, c.threshold), c.expected) << c.why << ": " << c.fen;
  }
}

// The search skips a second exchange test of a move that passed one at a
// higher threshold, which holds only if no move passes a threshold yet
// fails a lower one: checked for every legal move of the suite's positions
// and their children.
TEST(Legality, StaticExchangeIsMonotoneInTheThreshold) {
  std::ifstream in(std::string(TARQ_SHARED_DIR) + "/testdata/perft.txt");
  // The skip ends the test here, so without the file the two positions below are not tried either.
  if (!in) GTEST_SKIP() << "no perft suite at " TARQ_SHARED_DIR "/testdata/perft.txt";
  std::vector<std::pair<std::string, bool>> fens = {{"4k3/8/4p3/3n4/8/8/8/3RR1K1 w - - 0 1", false},
                                                    {"3rk3/8/8/3p4/8/8/3R4/3RK3 w - - 0 1", false}};
  std::string line;
  while (std::getline(in, line)) {
    size_t semi = line.find(';');
    // The FEN is the text before the first semicolon, and the Chess960 mark may stand anywhere in
    // the line. Lines without a semicolon are passed over.
    if (semi != std::string::npos) fens.push_back({line.substr(0, semi), line.find("chess960 1") != std::string::npos});
  }
  // Over the range of 5600 below, a step of 13 gives 431 thresholds per move and one of 97 gives
  // 58.
  const int step = sanitized() ? 97 : 13;
  Board b;
  // b is captured by reference, so the same lambda serves the parent and, after play, each child.
  auto checkMoves = [&](const std::string& where) {
    ScoredMove list[MAX_MOVES];
    for (Move m : moves(list, generateLegal(b, list))) {
      bool previous = true;
      // The bounds lie beyond the queen's value of 2500 on both sides.
      for (Value t = -2800; t <= 2800; t += step) {
        const bool now = seeGe(b, m, t);
        // Thresholds rise, so a pass after a fail breaks the rule. Comparing neighbours is enough,
        // since a reversal among the tested thresholds must contain one step from fail to pass.
        if (now && !previous) {
          ADD_FAILURE() << where << " " << text(b, m) << " passes " << t << " but fails " << t - step;
          return;
        }
        previous = now;
      }
    }
  };
  for (const auto& [fen, chess960] : fens) {
    setUp(b, fen, chess960);
    checkMoves(fen);
    ScoredMove list[MAX_MOVES];
    // moves copies the list into a vector, so the loop does not depend on the generator's buffer.
    for (Move m : moves(list, generateLegal(b, list))) {
      play(b, m);
      checkMoves(fen + " " + text(b, m));
      // The board must be back at the parent before the next move of the list is played.
      undoMove(b, m);
    }
  }
}

// Every move number with a piece of ours on its origin, in all move types.
std::vector<Move> candidates(const Board& b) {
  std::vector<Move> v;
  // Ten types for each of 64 targets, the origin itself included, make 640 candidates per piece.
  // The bare numbers add types outside the named ones, which the tests must refuse.
  const int types[] = {MT_NORMAL, MT_PROMOTE_KNIGHT, MT_PROMOTE_BISHOP, MT_PROMOTE_ROOK,
                       MT_PROMOTE_QUEEN, MT_EN_PASSANT, MT_CASTLING, 1, 9, 13};
  Bitboard ours = b.pieces[b.sideToMove];
  while (ours) {
    Square f = popLsb(ours);
    for (Square t = 0; t < 64; ++t)
      for (int type : types) v.push_back(makeMove(f, t, type));
  }
  return v;
}

std::set<Move> asSet(const ScoredMove* begin, const ScoredMove* end) {
  // A set drops duplicates, so a caller that cares must compare its size with the list's length.
  std::set<Move> s;
  for (const ScoredMove* m = begin; m != end; ++m) s.insert(m->move);
  return s;
}

// Checks one position: the generators against each other and the legality
// tests against the legal list.
void checkPosition(Board& b, const std::string& where) {
  ScoredMove a[MAX_MOVES], c[MAX_MOVES], q[MAX_MOVES], k[MAX_MOVES], l[MAX_MOVES];
  std::set<Move> legal = asSet(l, generateLegal(b, l));
  if (b.st->checkers) {
    std::set<Move> ev = asSet(a, generateEvasions(b, a));
    // One direction is tested: generateEvasions may hold a move that is not legal, but it may not
    // miss a legal one.
    for (Move m : legal) EXPECT_TRUE(ev.count(m)) << where << " evasion missing " << text(b, m);
  } else {
    // The end pointer is kept so that the raw length can be compared with the set's size.
    ScoredMove* endAll = generateAll(b, a);
    std::set<Move> all = asSet(a, endAll), caps = asSet(c, generateCaptures(b, c)),
                   quiets = asSet(q, generateQuiets(b, q)), checks = asSet(k, generateQuietChecks(b, k));
    EXPECT_EQ(size_t(endAll - a), all.size()) << where << " duplicate moves";
    std::set<Move> both = caps;
    both.insert(quiets.begin(), quiets.end());
    // The sizes add up only if the two sets share no move.
    EXPECT_EQ(both.size(), caps.size() + quiets.size()) << where << " captures and quiets overlap";
    EXPECT_EQ(both, all) << where << " captures + quiets != all";
    for (Move m : checks) EXPECT_TRUE(quiets.count(m)) << where << " quiet check not quiet " << text(b, m);
    // Every checking quiet move is found, except king steps onto the enemy
    // king's lines and rook/bishop under-promotions, which are left out.
    for (Move m : quiets) {
      // Castling also starts from the king's square but is no king step, so a castling move that
      // gives check must be found.
      bool kingStep = moveFrom(m) == b.kingSquare(b.sideToMove) && moveType(m) != MT_CASTLING;
      bool underPromotion = moveType(m) == MT_PROMOTE_ROOK || moveType(m) == MT_PROMOTE_BISHOP;
      if (!kingStep && !underPromotion && givesCheck(b, m)) {
        EXPECT_TRUE(checks.count(m)) << where << " quiet check missing " << text(b, m);
      }
    }
  }
  for (Move m : candidates(b)) {
    bool ok = isPseudoLegal(b, m) && isLegal(b, m);
    // Catches both errors, a legal move refused and an illegal one accepted. The return stops at
    // the first, so one cause does not flood the output.
    if (ok != bool(legal.count(m))) {
      ADD_FAILURE() << where << " move " << text(b, m) << " type " << moveType(m) << ": tests say " << ok;
      return;
    }
  }
}

TEST(Legality, AgreesWithGeneratorsOnSuiteTrees) {
  std::ifstream in(std::string(TARQ_SHARED_DIR) + "/testdata/perft.txt");
  if (!in) GTEST_SKIP() << "no perft suite at " TARQ_SHARED_DIR "/testdata/perft.txt";
  std::vector<std::pair<std::string, bool>> fens;
  std::string line;
  while (std::getline(in, line)) {
    size_t semi = line.find(';');
    if (semi == std::string::npos) continue;
    fens.push_back({line.substr(0, semi), line.find("chess960 1") != std::string::npos});
  }
  // A few hand-made corners the suite lacks.
  fens.push_back({"4k3/8/8/2pP4/8/4n3/8/3K4 w - c6 0 1", false});
  fens.push_back({"8/8/8/KPp4r/8/8/8/7k w - c6 0 1", false});
  // Castling with the b1 rook puts the king on c1 and opens rank 1 to the black rook on a1, so it
  // must be refused.
  fens.push_back({"4k3/8/8/8/8/8/8/rR1K4 w B - 0 1", true});
  Board b;
  for (const auto& [fen, chess960] : fens) {
    setUp(b, fen, chess960);
    checkPosition(b, fen);
    // And every child position.
    ScoredMove list[MAX_MOVES];
    // One ply deep: the children are checked but not expanded.
    for (Move m : moves(list, generateLegal(b, list))) {
      play(b, m);
      checkPosition(b, fen + " " + text(b, m));
      undoMove(b, m);
    }
  }
}

}  // namespace
}  // namespace tarq::test
