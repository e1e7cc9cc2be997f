/*
 * Copies a Board into the plain forms that are written to disk, limiting each number to its
 * field's range. gameBoard builds on trainingPosition, so both forms share piece codes and clocks.
 */
#include "datagen/encode.h"

#include <algorithm>

namespace tarq {

TrainingPosition trainingPosition(const Board& b, Value whiteScore) {
  TrainingPosition p;
  for (int s = 0; s < 64; s++) {
    const Piece pc = b.board[s];
    // A black rook becomes 1 * 8 + 3 = 11.
    p.piece[s] = pc == NO_PIECE ? RECORD_NO_PIECE : uint8_t(colorOf(pc) * 8 + (typeOf(pc) - PAWN));
  }
  p.score = int16_t(std::clamp<Value>(whiteScore, -RECORD_SCORE_LIMIT, RECORD_SCORE_LIMIT));
  p.result = RESULT_DRAW;
  p.sideToMove = uint8_t(b.sideToMove);
  p.halfmoveClock = uint8_t(std::min<int>(b.st->rule50, 255));
  // The board's bits are the record's: bit = 1 << CastlingRight.
  p.castling = uint8_t(b.st->castlingRights & 15);
  // gamePly counts from 0: ply 80 and ply 81 are both move 41.
  p.fullmove = uint16_t(std::min(1 + b.gamePly / 2, 65535));
  return p;
}

GameBoard gameBoard(const Board& b) {
  const TrainingPosition p = trainingPosition(b, 0);
  GameBoard g;
  std::copy(p.piece, p.piece + 64, g.piece);
  g.sideToMove = p.sideToMove;
  g.castling = p.castling;
  g.halfmoveClock = p.halfmoveClock;
  g.fullmove = p.fullmove;
  // A right not held must store file 0, or unpackGameHeader refuses the header.
  for (int right = 0; right < 4; right++)
    g.rookFile[right] = (g.castling >> right & 1) ? uint8_t(b.castlingRookSquare[right] & 7) : 0;
  return g;
}

int16_t gameScore(Value whiteScore) {
  return int16_t(std::clamp<Value>(whiteScore, -RECORD_SCORE_LIMIT, RECORD_SCORE_LIMIT));
}

}  // namespace tarq
