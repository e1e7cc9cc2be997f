// Shared set-up of the evaluation tests: start-up tables once per process and
// a board with its own material and pawn tables.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "board/bitboard.h"
#include "board/board.h"
#include "eval/evaluate.h"

namespace tarq::test {

inline void initTablesOnce() {
  static const bool done = [] {
    initBitboards();
    initGeometry();
    initZobrist();
    initKpkBitbase();
    initEval();
    return true;
  }();
  (void)done;
}

// A board that owns its evaluation tables, as a worker's does.
struct EvalBoard {
  Board board;
  std::atomic<int32_t> contempt{0};  // the word a search would share
  EvalBoard() {
    initTablesOnce();
    allocateEvalTables(board);
    board.contempt = &contempt;
  }
  explicit EvalBoard(const std::string& fen, bool chess960 = false) : EvalBoard() { set(fen, chess960); }
  ~EvalBoard() { releaseEvalTables(board); }
  EvalBoard(const EvalBoard&) = delete;
  EvalBoard& operator=(const EvalBoard&) = delete;

  void set(const std::string& fen, bool chess960 = false) {
    ASSERT_TRUE(setPosition(board, fen.c_str(), chess960)) << fen;
  }
  Value eval() { return evaluate(board); }
  void setContempt(Score s) { contempt.store(s, std::memory_order_relaxed); }
  EvalTrace trace() {
    EvalTrace t;
    evaluateTraced(board, t);
    return t;
  }
};

// Square from text such as "e4".
constexpr Square sq(const char* s) { return makeSquare(s[0] - 'a', s[1] - '1'); }

// FEN of a board position; castling as file letters, no en-passant square
// (the evaluation reads neither the square nor the clocks).
std::string boardToFen(const Board& b);
// Ranks mirrored, colours and side to move exchanged.
std::string colourFlippedFen(const Board& b);
// Files mirrored. REQUIRES: no castling rights.
std::string fileMirroredFen(const Board& b);

}  // namespace tarq::test
