// Accumulators kept along the path equal a computation from the pieces,
// after every make and unmake of whole perft trees (both castling styles,
// en passant, promotions, passes), with every kernel set, for a plain net
// and a king-bucketed one with 32 buckets, where every king move changes
// the bucket (or the mirror side) and goes through the refresh cache.
#include <cstring>

#include "board/makemove.h"
#include "board/movegen.h"
#include "nnue_fixture.h"

namespace tarq::test {
namespace {

struct Walk {
  const Network& net;
  const NetKernels& k;
  const std::string fen;
  uint64_t nodes = 0;
  int failures = 0;
  AccumulatorScratch fresh;  // the kernels write 64-byte aligned rows only

  Walk(const Network& n, const NetKernels& kernels, const std::string& f) : net(n), k(kernels), fen(f) {}

  // The kept values are compared with the scalar computation, so that a
  // vector path cannot agree with itself by making the same mistake twice.
  void check(Board& b, const char* when) {
    AccumulatorScratch scratch;
    const int16_t* kept = currentAccumulator(b, net, k, scratch);
    EXPECT_NE(kept, scratch.values) << "a board with a stack keeps its values";
    refreshAccumulator(b, net, ScalarKernels, fresh.values);
    if (std::memcmp(kept, fresh.values, 2 * size_t(net.hidden) * sizeof(int16_t)) != 0 && failures++ < 3)
      ADD_FAILURE() << fen << ": kept accumulator differs " << when << " at node " << nodes << " (ply "
                    << (b.st - b.stateBegin) << ")";
  }

  // Not every node is evaluated, as in a search: some are skipped, so that
  // an update spans several plies, and some trees are entered by a pass.
  void run(Board& b, int depth) {
    ScoredMove list[MAX_MOVES];
    ScoredMove* end = generateLegal(b, list);
    for (ScoredMove* m = list; m != end && failures < 3; ++m) {
      play(b, m->move);
      ++nodes;
      // Prepared records must be as good as evaluated ones for the checks
      // that follow (here and in the subtree).
      if (nodes % 7 == 4) prepareAccumulator(b, net, k);
      if (nodes % 3 != 1) check(b, "after a move");
      if (depth > 1) run(b, depth - 1);
      undoMove(b, m->move);
      if (nodes % 5 == 0) check(b, "after undoing a move");
    }
    if (depth > 1 && !b.inCheck() && b.st > b.stateBegin) {
      doNullMove(b);
      ++nodes;
      // As the search does: a pass prepared, whose record may then stay
      // unready while its children follow its parent.
      if (nodes % 3 == 0) prepareAccumulator(b, net, k);
      if (nodes % 2) check(b, "after a pass");
      run(b, depth - 1);
      undoNullMove(b);
      check(b, "after undoing a pass");
    }
  }
};

TEST(Accumulator, IncrementalEqualsRefreshAlongPerftTrees) {
  const std::vector<SuitePosition> suite = perftSuite();
  if (suite.empty()) GTEST_SKIP() << "no perft suite at " TARQ_SHARED_DIR "/testdata/perft.txt";
  const int depth = sanitized() ? 2 : 3;
  for (int kingBuckets : {0, NET_MAX_KING_BUCKETS}) {
    const Network net = randomNetwork(64, 1, 11, kingBuckets);
    for (SimdLevel level : supportedLevels()) {
      for (const SuitePosition& p : suite) {
        NetBoard nb(p.fen, p.chess960);
        Walk w(net, netKernels(level), p.fen);
        // A first move so the root has a parent and the pass below is allowed.
        w.check(nb.board, "at the root");
        w.run(nb.board, depth);
        EXPECT_EQ(w.failures, 0) << simdLevelName(level) << " " << kingBuckets << " king buckets " << p.fen;
      }
    }
  }
}

// Hand-picked lines through the moves whose updates differ from a plain
// move: both castlings in either notation, en passant, promotion with and
// without capture, an update across many unevaluated plies, and kings
// walking across the middle and back into buckets whose cached pieces have
// changed meanwhile.
TEST(Accumulator, SpecialMovesAndLongGaps) {
  struct Line {
    const char* fen;
    bool chess960;
    std::vector<const char*> moves;
  };
  const Line lines[] = {
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", false, {"e1g1", "e8c8", "a1d1"}},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", false, {"e1c1", "e8g8"}},
      {"r3k2r/8/8/8/8/8/8/1R2K1R1 w GBha - 0 1", true, {"e1g1", "e8a8"}},
      {"r3k2r/8/8/8/8/8/8/1R2K1R1 w GBha - 0 1", true, {"e1b1", "h8h1", "g1h1"}},
      {"4k3/8/8/8/8/8/8/RK5R w HA - 0 1", true, {"b1a1"}},  // king and rook cross
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", false, {"e5d6"}},
      {"4k3/8/8/8/3Pp3/8/8/4K3 b - d3 0 1", false, {"e4d3"}},
      {"1n2k3/P7/8/8/8/8/7p/4K1N1 w - - 0 1", false, {"a7a8q", "h2g1n", "a8b8"}},
      {"1n2k3/P7/8/8/8/8/7p/4K1N1 w - - 0 1", false, {"a7b8n", "h2h1b"}},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false,
       {"e2e4", "d7d5", "e4d5", "d8d5", "b1c3", "d5a5", "g1f3", "c8g4", "f1e2", "b8c6", "e1g1", "e8c8"}},
      {"4k3/8/8/8/8/8/3p4/4K3 w - - 0 1", false, {"e1d2", "e8d7", "d2e3", "d7e6", "e3d3", "e6d5", "d3e2"}},
      {"r3k3/1p6/8/8/8/8/1P6/4K2R w Kq - 0 1", false, {"e1g1", "e8c8", "b2b4", "c8b8", "g1h1", "b8a7", "h1g2", "a7b6", "g2f3"}},
  };
  for (int kingBuckets : {0, 4, NET_MAX_KING_BUCKETS})
  for (SimdLevel level : supportedLevels()) {
    const Network net = randomNetwork(96, 1, 5, kingBuckets);
    const NetKernels& k = netKernels(level);
    for (const Line& line : lines) {
      for (bool everyPly : {true, false}) {
        NetBoard nb(line.fen, line.chess960);
        Walk w(net, k, line.fen);
        w.check(nb.board, "at the start");
        for (const char* text : line.moves) {
          const Move m = parseMove(nb.board, text);
          ASSERT_NE(m, MOVE_NONE) << line.fen << " " << text;
          play(nb.board, m);
          if (everyPly) w.check(nb.board, text);
        }
        w.check(nb.board, "at the end of the line");
        EXPECT_EQ(w.failures, 0) << simdLevelName(level) << " " << line.fen;
      }
    }
  }
}

// Ready marks belong to the network that set them: another network, or a
// copy of the position onto another board, must not reuse them.
TEST(Accumulator, MarksDoNotOutliveTheirNetworkOrBoard) {
  const Network a = randomNetwork(64, 1, 1), b = randomNetwork(64, 1, 2);
  NetBoard nb("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3");
  play(nb.board, parseMove(nb.board, "f1b5"));
  Walk wa(a, ScalarKernels, "a"), wb(b, ScalarKernels, "b");
  wa.check(nb.board, "with the first network");
  wb.check(nb.board, "with the second network");
  play(nb.board, parseMove(nb.board, "a7a6"));
  wa.check(nb.board, "back to the first network");

  // The receiving boards have used this network already, so only the
  // copies' own clearing keeps them from trusting the source's marks.
  Walk wc(a, ScalarKernels, "copy");
  NetBoard copy("8/8/8/8/8/8/8/K6k w - - 0 1");
  wc.check(copy.board, "before the copy");
  copyPosition(nb.board, copy.board);
  wc.check(copy.board, "after copyPosition");
  undoMove(copy.board, copy.board.st->move);
  wc.check(copy.board, "after undoing below the copy");

  NetBoard worker("8/8/8/8/8/8/8/K6k w - - 0 1");
  copyToWorker(copy.board, worker.board);
  wc.check(worker.board, "before the second copy");
  copyToWorker(nb.board, worker.board);
  wc.check(worker.board, "after copyToWorker");
  play(worker.board, parseMove(worker.board, "b5a4"));
  wc.check(worker.board, "after a move in the worker");
  EXPECT_EQ(wa.failures + wb.failures + wc.failures, 0);
}

// A board without a stack (or a record beyond it) is computed afresh into
// the caller's scratch values.
TEST(Accumulator, WithoutStackUsesScratch) {
  initTablesOnce();
  const Network net = randomNetwork(32, 1, 3);
  Board b;
  ASSERT_TRUE(setPosition(b, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false));
  AccumulatorScratch scratch, fresh;
  refreshAccumulator(b, net, ScalarKernels, fresh.values);
  EXPECT_EQ(currentAccumulator(b, net, ScalarKernels, scratch), scratch.values);
  EXPECT_EQ(std::memcmp(scratch.values, fresh.values, 64 * sizeof(int16_t)), 0);
  // Preparing such a board has nowhere to keep the values: it marks nothing.
  prepareAccumulator(b, net, ScalarKernels);
  EXPECT_EQ(b.st->accumulatorReady, 0);
}

}  // namespace
}  // namespace tarq::test
