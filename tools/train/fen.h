// FEN to training record, for the check mode (--eval-fen) and for making
// small record files from EPD lines. Only what the network sees is checked:
// the placement, one king per side, at most 32 pieces and the side to move;
// castling rights and the clocks are copied when present.
#pragma once

#include <string>

#include "record.h"

namespace tarq::train {

// True and the record (score 0, result draw) on success; false and a
// message otherwise.
bool recordFromFen(const std::string& fen, Record& out, std::string& error);

}  // namespace tarq::train
