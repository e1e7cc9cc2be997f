// The record of a board's position (datagen/record.h), as self-play writes it.
#pragma once

#include "board/board.h"
#include "datagen/record.h"

namespace tarq {

// Score clamped to the record's range; the result is left a draw until the
// game is over (setRecordResult).
TrainingPosition trainingPosition(const Board& b, Value whiteScore);

}  // namespace tarq
