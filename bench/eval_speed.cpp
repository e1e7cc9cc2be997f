// Speed of evaluate over fixed middle-game and endgame positions with warm
// material and pawn tables, next to the cost of one make/unmake pair on the
// same positions (the unit the evaluation budget is measured in).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "board/bitboard.h"
#include "board/board.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "eval/evaluate.h"

using namespace tarq;

namespace {

const char* const Positions[] = {
    // middle games
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10",
    "4rrk1/pp1n3p/3q2pQ/2p1pb2/2PP4/2P3N1/P2B2PP/4RRK1 b - - 7 19",
    "r3r1k1/2p2ppp/p1p1bn2/8/1q2P3/2NPQN2/PPP3PP/R4RK1 b - - 2 15",
    "r1bq1rk1/ppp1nppp/4n3/3p3Q/3P4/1BP1B3/PP1N2PP/R4RK1 w - - 1 16",
    "4r1k1/r1q2ppp/ppp2n2/4P3/5Rb1/1N1BQ3/PPP3PP/R5K1 w - - 1 17",
    "2rqkb1r/ppp2p2/2npb1p1/1N1Nn2p/2P1PP2/8/PP2B1PP/R1BQK2R b KQ - 0 11",
    "r1bq1r1k/b1p1npp1/p2p3p/1p6/3PP3/1B2NN2/PP3PPP/R2Q1RK1 w - - 1 16",
    "3r1rk1/p5pp/bpp1pp2/8/q1PP1P2/b3P3/P2NQRPP/1R2B1K1 b - - 6 22",
    "6k1/3b3r/1p1p4/p1n2p2/1PPNpP1q/P3Q1p1/1R1RB1P1/5K2 b - - 0 1",
    "r2r1n2/pp2bk2/2p1p2p/3q4/3PN1QP/2P3R1/P4PP1/5RK1 w - - 0 1",
    // endgames
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 11",
    "6k1/6p1/6Pp/ppp5/3pn2P/1P3K2/1PP2P2/3N4 b - - 0 1",
    "3b4/5kp1/1p1p1p1p/pP1PpP1P/P1P1P3/3KN3/8/8 w - - 0 1",
    "8/pp2r1k1/2p1p3/3pP2p/1P1P1P1P/P5KR/8/8 w - - 0 1",
    "8/3p4/p1bk3p/Pp6/1Kp1PpPp/2P2P1P/2P5/5B2 b - - 0 1",
    "6k1/4pp1p/3p2p1/P1pPb3/R7/1r2P1PP/3B1P2/6K1 w - - 0 1",
    "8/1p3pp1/7p/5P1P/2k3P1/8/2K2P2/8 w - - 0 1",
    "8/2p5/8/2kPKp1p/2p4P/2P5/3P4/8 w - - 0 1",
};
constexpr int N = sizeof(Positions) / sizeof(Positions[0]);

double nsPer(std::chrono::steady_clock::duration d, double count) {
  return std::chrono::duration<double, std::nano>(d).count() / count;
}

}  // namespace

// An optional first argument scales the number of rounds down, e.g. for a
// run under an instruction counter: bench_eval_speed 1000 does a thousandth.
int main(int argc, char** argv) {
  const int divisor = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
  initBitboards();
  initGeometry();
  initZobrist();
  initKpkBitbase();
  initEval();

  static Board boards[N];
  int full = 0;
  for (int i = 0; i < N; ++i) {
    if (!setPosition(boards[i], Positions[i], false)) {
      std::printf("error: bad bench position %s\n", Positions[i]);
      return 1;
    }
    allocateEvalTables(boards[i]);
    EvalTrace t;
    evaluateTraced(boards[i], t);  // warms both tables
    if (!t.lazy && !t.endgameFunction) ++full;
  }

  // The machine may be shared: each figure is the best of several trials.
  const int TRIALS = divisor > 1 ? 1 : 5;

  // Evaluation.
  const int ROUNDS = std::max(1, 50000 / divisor);
  int64_t sink = 0;
  double evalNs = 1e300;
  for (int trial = 0; trial < TRIALS; ++trial) {
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < ROUNDS; ++r)
      for (int i = 0; i < N; ++i) sink += evaluate(boards[i]);
    evalNs = std::min(evalNs, nsPer(std::chrono::steady_clock::now() - start, double(ROUNDS) * N));
  }

  // Make/unmake of every legal move of the same positions.
  struct Item {
    int board;
    Move move;
    bool check;
  };
  std::vector<Item> items;
  for (int i = 0; i < N; ++i) {
    reserveStates(boards[i], 4);
    ScoredMove list[MAX_MOVES];
    for (ScoredMove* m = list, *end = generateLegal(boards[i], list); m != end; ++m)
      items.push_back({i, m->move, givesCheck(boards[i], m->move)});
  }
  const int MOVE_ROUNDS = std::max(1, 5000 / divisor);
  double moveNs = 1e300;
  for (int trial = 0; trial < TRIALS; ++trial) {
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < MOVE_ROUNDS; ++r)
      for (const Item& it : items) {
        Board& b = boards[it.board];
        b.st->givesCheck = it.check;
        doMove(b, it.move);
        sink += int64_t(b.st->key & 1);
        undoMove(b, it.move);
      }
    moveNs = std::min(moveNs, nsPer(std::chrono::steady_clock::now() - start, double(MOVE_ROUNDS) * double(items.size())));
  }

  std::printf("positions %d (%d full evaluations), %zu moves\n", N, full, items.size());
  std::printf("evaluate        : %8.1f ns per call\n", evalNs);
  std::printf("make + unmake   : %8.1f ns per pair\n", moveNs);
  std::printf("ratio           : %8.2f\n", evalNs / moveNs);
  std::printf("(checksum %lld)\n", static_cast<long long>(sink));
  for (Board& b : boards) releaseEvalTables(b);
  return 0;
}
