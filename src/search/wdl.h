// Win/draw/loss chances of a search score, as the "wdl" field of the info
// lines shows them (UCI_ShowWDL): per mille, from the side to move's view,
// always summing to 1000.
//
// The model is fitted to Tarq's own self-play games (see wdl.cpp for the
// constants and where they come from); it depends on the score and on the
// material left, since the same advantage wins more often with fewer pieces.
#pragma once

#include "board/types.h"

namespace tarq {

struct Board;

struct WdlPerMille {
  int win, draw, loss;
};

// Material on the board: pawn 1, knight and bishop 3, rook 5, queen 9 (78 at
// the start), the phase measure of the model.
int wdlMaterial(const Board& b);

// A score the search proved (a mate, or a tablebase win carried as one) is
// certain; everything else goes through the model.
WdlPerMille wdlFromScore(Value v, int material);

// A root tablebase verdict: anything short of a win or loss the tables prove
// under the fifty-move rule is a draw.
WdlPerMille wdlFromTablebase(Value v);

}  // namespace tarq
