// The network's value as the search sees it: what the hand-written side
// knows about endgames and contempt still applies on top of the network.
#include <atomic>

#include "eval/material.h"
#include "nnue/evalchoice.h"
#include "nnue/evaluate.h"
#include "search/evalbridge.h"
#include "search_env.h"

namespace tarq {
namespace {

struct BridgeBoard {
  Board board;
  explicit BridgeBoard(const char* fen) {
    startEngineTables();
    EXPECT_TRUE(setPosition(board, fen, false)) << fen;
    allocateEvalTables(board);
    allocateAccumulators(board);
  }
  ~BridgeBoard() {
    releaseEvalTables(board);
    releaseAccumulators(board);
  }
};

// The built-in network sees a clear material edge in each case below, a
// value that the rules must override or leave alone.
TEST(EvalBridge, EndgameRulesAndScalingApplyToTheNetwork) {
  startEngineTables();
  ASSERT_NE(ActiveNetwork, nullptr);
  // A recognised endgame: its rule's value, not the network's.
  for (const char* fen : {"8/8/8/4k3/8/8/4P3/4K3 w - - 0 1", "8/8/8/4k3/8/8/8/2R1K3 b - - 0 1"}) {
    BridgeBoard b(fen);
    EXPECT_EQ(evaluateWithNetwork(b.board), evaluate(b.board)) << fen;
  }
  // A minor piece alone cannot win, and a bare king cannot either: whichever
  // side the network leans to, its value is scaled to nothing.
  for (const char* fen : {"8/8/8/8/8/8/k7/2B1K3 w - - 0 1", "8/8/8/4k3/8/8/8/2B1K3 w - - 0 1",
                          "3k4/8/8/8/8/8/8/2B1K3 b - - 0 1", "8/8/8/4k3/8/8/8/2N1K3 b - - 0 1"}) {
    BridgeBoard b(fen);
    EXPECT_NE(evaluateNetwork(b.board), 0) << fen;
    EXPECT_EQ(evaluateWithNetwork(b.board), 0) << fen;
  }
  // Ordinary material: the network's value unchanged, from either side.
  for (const char* fen : {"r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3",
                          "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 2 3",
                          "4k3/pppp4/8/8/8/8/PPPPP3/4K3 b - - 0 1"}) {
    BridgeBoard b(fen);
    EXPECT_EQ(evaluateWithNetwork(b.board), evaluateNetwork(b.board)) << fen;
  }
}

// Contempt is White's lean: White to move gains it, Black to move loses it,
// at the position's phase (here a full middle game: the mg half only).
TEST(EvalBridge, ContemptAtThePhase) {
  for (const char* fen : {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
                          "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1"}) {
    BridgeBoard b(fen);
    const Value plain = evaluateWithNetwork(b.board);
    std::atomic<int32_t> contempt{makeScore(30, 10)};
    b.board.contempt = &contempt;
    const Value leaning = evaluateWithNetwork(b.board);
    EXPECT_EQ(leaning - plain, b.board.sideToMove == WHITE ? 30 : -30) << fen;
  }
}

TEST(EvalBridge, ClassicalEvalSwitch) {
  BridgeBoard b("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNB1KB1R w KQkq - 2 3");  // a queen down
  const bool saved = UseClassicalEval;
  UseClassicalEval = true;
  EXPECT_EQ(evaluatePosition(b.board), evaluate(b.board));
  UseClassicalEval = false;
  EXPECT_EQ(evaluatePosition(b.board), evaluateWithNetwork(b.board));
  EXPECT_NE(evaluate(b.board), evaluateWithNetwork(b.board));
  UseClassicalEval = saved;
}

}  // namespace
}  // namespace tarq
