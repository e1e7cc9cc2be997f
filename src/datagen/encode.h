// The record of a board's position (datagen/record.h) and its form in a game
// file (datagen/gamerecord.h), as self-play writes them.
#pragma once

#include "board/board.h"
#include "datagen/gamerecord.h"
#include "datagen/record.h"

namespace tarq {

// Score clamped to the record's range; the result is left a draw until the
// game is over (setRecordResult).
TrainingPosition trainingPosition(const Board& b, Value whiteScore);

// The position as a game file's header holds it.
GameBoard gameBoard(const Board& b);

// A ply entry's score: clamped to the record's range.
int16_t gameScore(Value whiteScore);

// The move as a ply entry holds it: the engine's move has the same low 16 bits.
inline uint16_t gameMove(Move m) { return uint16_t(m); }

}  // namespace tarq
