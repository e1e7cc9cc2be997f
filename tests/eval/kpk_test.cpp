// The KPK bitbase against an independent solver written from the rules of
// chess: full legality, checkmate and stalemate, and promotion to queen or
// rook (the new piece wins unless it is captured at once or the promotion
// stalemates).
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "board/bitboard.h"
#include "eval/endgame.h"
#include "eval_fixture.h"
#include "tablebase/tablebase.h"

namespace tarq::test {
namespace {

enum : uint8_t { OPEN = 0, DRAWN = 1, WON = 2, ILLEGAL = 3 };

int fileDistance(int a, int b) { return a > b ? a - b : b - a; }
bool adjacent(int a, int b) {
  return a != b && fileDistance(a & 7, b & 7) <= 1 && fileDistance(a >> 3, b >> 3) <= 1;
}
// White pawn on p attacks t.
bool pawnHits(int p, int t) { return (t >> 3) == (p >> 3) + 1 && fileDistance(p & 7, t & 7) == 1; }

// Rook-like (and optionally bishop-like) attack from `from` to `to` with the
// white king on `block` as the only blocker.
bool sliderHits(int from, int to, int block, bool diagonals) {
  static const int dirs[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
  for (int d = 0; d < (diagonals ? 8 : 4); ++d) {
    int f = (from & 7) + dirs[d][0], r = (from >> 3) + dirs[d][1];
    while (f >= 0 && f < 8 && r >= 0 && r < 8) {
      const int s = r * 8 + f;
      if (s == to) return true;
      if (s == block) break;
      f += dirs[d][0];
      r += dirs[d][1];
    }
  }
  return false;
}

// Outcome of promoting on q with Black to move next.
bool promotionWins(int wk, int q, int bk, bool queen) {
  if (adjacent(bk, q) && !adjacent(wk, q)) return false;  // the new piece is taken
  // A stalemate is the only other way to throw the win away.
  for (int t = 0; t < 64; ++t) {
    if (!adjacent(bk, t) || adjacent(wk, t)) continue;
    if (!sliderHits(q, t, wk, queen)) return true;  // Black has a move and the game goes on
  }
  return sliderHits(q, bk, wk, queen);  // no move: mate wins, stalemate does not
}

struct Solver {
  std::vector<uint8_t> result = std::vector<uint8_t>(2 * 64 * 64 * 64, OPEN);
  static int index(int stm, int p, int wk, int bk) { return ((stm * 64 + p) * 64 + wk) * 64 + bk; }

  static bool legal(int stm, int p, int wk, int bk) {
    if (p < 8 || p >= 56 || p == wk || p == bk || wk == bk || adjacent(wk, bk)) return false;
    return !(stm == WHITE && pawnHits(p, bk));  // Black may not be in check with White to move
  }

  void solve() {
    for (int stm = 0; stm < 2; ++stm)
      for (int p = 0; p < 64; ++p)
        for (int wk = 0; wk < 64; ++wk)
          for (int bk = 0; bk < 64; ++bk)
            if (!legal(stm, p, wk, bk)) result[index(stm, p, wk, bk)] = ILLEGAL;

    for (bool changed = true; changed;) {
      changed = false;
      for (int stm = 0; stm < 2; ++stm)
        for (int p = 8; p < 56; ++p)
          for (int wk = 0; wk < 64; ++wk)
            for (int bk = 0; bk < 64; ++bk) {
              uint8_t& r = result[index(stm, p, wk, bk)];
              if (r != OPEN) continue;
              const uint8_t v = stm == WHITE ? whiteToMove(p, wk, bk) : blackToMove(p, wk, bk);
              if (v != OPEN) {
                r = v;
                changed = true;
              }
            }
    }
  }

  uint8_t whiteToMove(int p, int wk, int bk) const {
    bool open = false;
    auto child = [&](int np, int nwk) {
      const uint8_t c = result[index(BLACK, np, nwk, bk)];
      if (c == OPEN) open = true;
      return c == WON;
    };
    for (int t = 0; t < 64; ++t)
      if (adjacent(wk, t) && t != p && t != bk && !adjacent(t, bk) && child(p, t)) return WON;
    const int one = p + 8;
    if (one != wk && one != bk) {
      if (one >= 56) {
        if (promotionWins(wk, one, bk, true) || promotionWins(wk, one, bk, false)) return WON;
      } else {
        if (child(one, wk)) return WON;
        const int two = p + 16;
        if (p < 16 && two != wk && two != bk && child(two, wk)) return WON;
      }
    }
    return open ? OPEN : DRAWN;
  }

  uint8_t blackToMove(int p, int wk, int bk) const {
    bool anyMove = false, open = false;
    for (int t = 0; t < 64; ++t) {
      if (!adjacent(bk, t) || adjacent(wk, t) || pawnHits(p, t)) continue;
      if (t == p) return DRAWN;  // the pawn falls (it is not defended, or adjacent(wk, t) held)
      anyMove = true;
      const uint8_t c = result[index(WHITE, p, wk, t)];
      if (c == DRAWN) return DRAWN;
      if (c == OPEN) open = true;
    }
    if (!anyMove) return pawnHits(p, bk) ? WON : DRAWN;
    return open ? OPEN : WON;
  }
};

TEST(KpkBitbase, AgreesWithIndependentSolverOnEveryLegalPosition) {
  initTablesOnce();
  Solver solver;
  solver.solve();
  int disagreements = 0, wins = 0;
  for (int stm = 0; stm < 2; ++stm)
    for (int p = 8; p < 56; ++p)
      for (int wk = 0; wk < 64; ++wk)
        for (int bk = 0; bk < 64; ++bk) {
          const uint8_t truth = solver.result[Solver::index(stm, p, wk, bk)];
          if (truth == ILLEGAL) continue;
          const bool win = truth == WON;
          wins += win;
          if (kpkProbe(wk, p, bk, stm) != win && ++disagreements <= 10)
            ADD_FAILURE() << "pawn " << p << " white king " << wk << " black king " << bk
                          << (stm == WHITE ? " white" : " black") << " to move: solver says "
                          << (win ? "win" : "draw");
        }
  EXPECT_EQ(disagreements, 0);
  EXPECT_GT(wins, 0);
}

// FEN of White king, White pawn and Black king.
std::string kpkFen(int wk, int p, int bk, int stm) {
  std::string fen;
  for (int rank = 7; rank >= 0; --rank) {
    int empty = 0;
    for (int file = 0; file < 8; ++file) {
      const int s = rank * 8 + file;
      const char c = s == wk ? 'K' : s == p ? 'P' : s == bk ? 'k' : 0;
      if (!c) {
        ++empty;
        continue;
      }
      if (empty) fen += char('0' + empty);
      empty = 0;
      fen += c;
    }
    if (empty) fen += char('0' + empty);
    if (rank) fen += '/';
  }
  return fen + (stm == WHITE ? " w - - 0 1" : " b - - 0 1");
}

// The bitbase's verdict against the distance-to-zero tables' WDL file, read
// through the engine's own prober: a second, fully independent source.
TEST(KpkBitbase, AgreesWithTheTablebaseOnEveryLegalPosition) {
  const std::string dir = std::string(TARQ_SHARED_DIR) + "/syzygy";
  if (!std::filesystem::exists(dir + "/KPvK.rtbw"))
    GTEST_SKIP() << "no KPvK.rtbw in " << dir << ": tablebase comparison skipped";
  initTablesOnce();
  initTablebases(dir.c_str());
  static ScoredMove moves[TB_MOVE_ROOM];
  Board b;
  int checked = 0, failedProbes = 0, disagreements = 0;
  for (int stm = 0; stm < 2; ++stm)
    for (int p = 8; p < 56; ++p)
      for (int wk = 0; wk < 64; ++wk)
        for (int bk = 0; bk < 64; ++bk) {
          if (p == wk || p == bk || wk == bk || SquareDistance[wk][bk] <= 1) continue;
          if (stm == WHITE && (PawnAttacks[WHITE][p] & squareBB(bk))) continue;  // Black in check
          const std::string fen = kpkFen(wk, p, bk, stm);
          ASSERT_TRUE(setPosition(b, fen.c_str(), false)) << fen;
          reserveStates(b, TB_STATE_ROOM);
          int success = 0;
          const int wdl = probeWdl(b, success, moves);
          if (!success) {
            if (++failedProbes <= 5) ADD_FAILURE() << "probe failed: " << fen;
            continue;
          }
          ++checked;
          const bool tablebaseWin = stm == WHITE ? wdl > 0 : wdl < 0;
          if (kpkProbe(wk, p, bk, stm) != tablebaseWin && ++disagreements <= 10)
            ADD_FAILURE() << fen << ": tablebase says " << (tablebaseWin ? "win" : "no win");
        }
  initTablebases(nullptr);
  EXPECT_EQ(failedProbes, 0);
  EXPECT_EQ(disagreements, 0);
  EXPECT_GT(checked, 300000);
}

TEST(KpkBitbase, EvaluationReadsTheBitbaseForBothColoursAndBothWings) {
  struct Case {
    const char* fen;
    Value expected;  // for the side to move; a win is 10000 + 240 + the pawn's relative rank
  };
  const Case cases[] = {
      // Rook pawn with the defending king in the corner: drawn.
      {"k7/8/8/8/8/8/P7/K7 w - - 0 1", 0},
      {"7k/8/8/8/8/8/7P/7K w - - 0 1", 0},
      {"k7/p7/8/8/8/8/8/K7 b - - 0 1", 0},
      // King on the sixth rank in front of its pawn wins whoever moves.
      {"4k3/8/4K3/4P3/8/8/8/8 w - - 0 1", 10000 + 240 + 4},
      {"4k3/8/4K3/4P3/8/8/8/8 b - - 0 1", -(10000 + 240 + 4)},
      {"3k4/8/3K4/3P4/8/8/8/8 b - - 0 1", -(10000 + 240 + 4)},  // weak king on the queen side
      {"8/8/8/8/4p3/4k3/8/4K3 w - - 0 1", -(10000 + 240 + 4)},   // colours exchanged
      {"8/8/8/8/5p2/5k2/8/5K2 b - - 0 1", 10000 + 240 + 4},      // ... and files mirrored
      // A pawn on the seventh that the far king cannot stop.
      {"8/4P3/8/8/8/8/k7/4K3 w - - 0 1", 10000 + 240 + 6},
  };
  for (const Case& c : cases) {
    EvalBoard e(c.fen);
    EXPECT_EQ(e.eval(), c.expected) << c.fen;
  }
}

}  // namespace
}  // namespace tarq::test
