// The engine evaluates a net the trainer wrote exactly as the trainer's
// integer forward pass does: plain and king-bucketed nets, along played
// lines where the engine updates its accumulators move by move (king moves
// across buckets and the middle of the board, castling, captures,
// promotions, passes) and goes through its refresh cache, with every
// kernel set the processor runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "board/bitboard.h"
#include "board/board.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "nnue/accumulator.h"
#include "nnue/evaluate.h"
#include "nnue/kernels.h"
#include "nnue/network.h"
#include "quantised.h"
#include "rng.h"

namespace tarq::train {
namespace {

void initEngineTables() {
  static const bool done = (tarq::initBitboards(), tarq::initGeometry(), tarq::initZobrist(), true);
  (void)done;
}

// Weights inside the trainer's limits, spread so that accumulators fall on
// both sides of the clamp; small output weights keep values off the
// engine's mate-range limit.
QuantNet randomQuantNet(int hidden, int buckets, int kingBuckets, uint64_t seed) {
  NetShape shape{hidden, buckets};
  EXPECT_TRUE(kingBucketLayout(kingBuckets, shape.kings));
  Rng rng(seed);
  auto uniform = [&](int lo, int hi) { return lo + int(rng.next() % uint64_t(hi - lo + 1)); };
  QuantNet q;
  q.shape = shape;
  q.featureWeights.resize(size_t(shape.inputs()) * size_t(hidden));
  for (int16_t& w : q.featureWeights) w = int16_t(uniform(-100, 100));
  q.featureBias.resize(size_t(hidden));
  for (int16_t& w : q.featureBias) w = int16_t(uniform(-50, 250));
  q.outputWeights.resize(2 * size_t(hidden) * size_t(buckets));
  for (int16_t& w : q.outputWeights) w = int16_t(uniform(-12, 12));
  q.outputBias.resize(size_t(buckets));
  for (int32_t& b : q.outputBias) b = uniform(-200000, 200000);
  return q;
}

// The record the trainer would see for the engine's position.
Record recordOf(const tarq::Board& b) {
  PlacedPiece pieces[MAX_PIECES];
  int n = 0;
  for (tarq::Bitboard occ = b.occupied(); occ; occ &= occ - 1) {
    const int s = tarq::lsb(occ);
    const tarq::Piece pc = b.board[s];
    pieces[n++] = {s, tarq::colorOf(pc) * 8 + (tarq::typeOf(pc) - tarq::PAWN)};
  }
  return packRecord(pieces, n, b.sideToMove, 0, 1);
}

struct Start {
  std::string fen;
  bool chess960;
};

// Positions rich in the moves that matter, plus the shared perft suite.
std::vector<Start> starts() {
  std::vector<Start> out = {
      {"r3k2r/pppq1ppp/2n2n2/3pp3/3PP3/2N2N2/PPPQ1PPP/R3K2R w KQkq - 0 1", false},
      {"4k3/1P6/8/8/8/8/6p1/4K3 w - - 0 1", false},                 // kings walk, pawns promote
      {"r3k2r/8/8/8/8/8/8/1R2K1R1 w GBha - 0 1", true},             // both castlings across the middle
      {"8/2k5/8/3pP3/8/8/5K2/8 w - d6 0 1", false},                 // en passant, kings in the open
  };
  std::ifstream in(std::string(TARQ_SHARED_DIR) + "/testdata/perft.txt");
  std::string line;
  while (std::getline(in, line) && out.size() < 40) {
    const size_t a = line.find(';');
    if (a == std::string::npos) continue;
    std::string fen = line.substr(0, a);
    fen.erase(fen.find_last_not_of(' ') + 1);
    const size_t b = line.find(';', a + 1);
    const std::string flag = line.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
    out.push_back({fen, flag.find('1') != std::string::npos});
  }
  return out;
}

int clampedToEngineRange(int v) {
  return std::clamp(v, -(tarq::VALUE_MATE_IN_MAX_PLY - 1), tarq::VALUE_MATE_IN_MAX_PLY - 1);
}

TEST(EngineCross, EngineEvaluatesTrainerNetsAsTheTrainerDoes) {
  initEngineTables();
  struct Case {
    int hidden, buckets, kingBuckets;
  } const cases[] = {{64, 8, 1}, {64, 8, 4}, {96, 2, 8}, {32, 1, 16}};
  std::vector<tarq::SimdLevel> levels;
  for (tarq::SimdLevel l : {tarq::SimdLevel::Scalar, tarq::SimdLevel::Sse2, tarq::SimdLevel::Avx2,
                            tarq::SimdLevel::Avx512, tarq::SimdLevel::Neon})
    if (tarq::simdLevelSupported(l)) levels.push_back(l);
  const std::vector<Start> positions = starts();
  for (const Case& c : cases) {
    const QuantNet q = randomQuantNet(c.hidden, c.buckets, c.kingBuckets, uint64_t(c.hidden * 31 + c.kingBuckets));
    const std::vector<uint8_t> image = serialiseNet(q);
    tarq::Network net;
    ASSERT_EQ(tarq::readNetwork(image.data(), image.size(), net), tarq::NetError::Ok) << c.kingBuckets;
    ASSERT_EQ(net.kingBuckets, c.kingBuckets > 1 ? c.kingBuckets : 0);
    for (tarq::SimdLevel level : levels) {
      const tarq::NetKernels& k = tarq::netKernels(level);
      const std::string where = std::to_string(c.kingBuckets) + " king buckets, " + tarq::simdLevelName(level);
      Rng rng(7);
      int failures = 0, kingMoves = 0;
      for (const Start& s : positions) {
        tarq::Board b;
        ASSERT_TRUE(tarq::setPosition(b, s.fen.c_str(), s.chess960)) << s.fen;
        tarq::reserveStates(b, 2 * tarq::MAX_PLY);
        tarq::allocateAccumulators(b);
        // One line per start; the stack's records and the cache live on
        // across its plies. Some plies go unevaluated, so that updates span
        // several moves, and now and then a side passes.
        for (int ply = 0; ply < 60 && failures < 3; ++ply) {
          tarq::ScoredMove list[tarq::MAX_MOVES];
          tarq::ScoredMove* end = tarq::generateLegal(b, list);
          if (end == list) break;
          if (ply % 7 == 3 && !b.inCheck()) {
            tarq::doNullMove(b);
          } else {
            // King moves are drawn more often than their share.
            tarq::Move m = list[rng.next() % uint64_t(end - list)].move;
            for (tarq::ScoredMove* x = list; x != end; ++x)
              if (tarq::typeOf(b.board[tarq::moveFrom(x->move)]) == tarq::KING && rng.next() % 3 == 0) m = x->move;
            kingMoves += tarq::typeOf(b.board[tarq::moveFrom(m)]) == tarq::KING;
            b.st->givesCheck = tarq::givesCheck(b, m);
            tarq::doMove(b, m);
          }
          if (ply % 3 == 2) continue;
          const int engine = tarq::evaluateNetwork(b, net, k);
          const int trainer = clampedToEngineRange(evaluateQuantised(q, recordOf(b)));
          if (engine != trainer && failures++ < 3)
            ADD_FAILURE() << where << ": " << s.fen << " after " << ply + 1 << " plies: engine " << engine
                          << ", trainer " << trainer;
        }
        tarq::releaseAccumulators(b);
      }
      EXPECT_EQ(failures, 0) << where;
      EXPECT_GT(kingMoves, 100) << where << ": the lines must move the kings";
    }
  }
}

}  // namespace
}  // namespace tarq::train
