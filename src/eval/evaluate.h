// Static evaluation of a position, from the side to move's point of view.
//
// evaluate() reads the worker's Board and current PlyState (and the contempt
// word the board points to, added to every full evaluation) and writes only
// the worker's own material and pawn tables (see material.h, pawns.h). It never
// allocates, never fails and never changes the position.
//
// Start-up order: initKpkBitbase (endgame.h) after the board's tables, then
// initEval before any search.
#pragma once

#include <atomic>
#include <cstdint>

#include "board/board.h"
#include "eval/endgame.h"
#include "eval/material.h"
#include "eval/pawns.h"

namespace tarq {

constexpr Value Tempo = 20;
constexpr int LazyMargin = 3002;
constexpr int EndgameLimit = 3915;
constexpr int MidgameLimit = 15258;

// Start-up: weight tables, king flanks, imbalance and connected-pawn tables,
// endgame registries.
void initEval();

// REQUIRES: b.materialTable and b.pawnTable allocated (allocateEvalTables).
Value evaluate(Board& b);

// What the material and the recognised scaling endgames say about the
// strong side's chances (SCALE_NORMAL: nothing), before the adjustments the
// hand-written evaluation makes for its own terms. Any evaluation may apply
// it: a network cannot know the drawing rules these encode.
inline int materialScaleFactor(const Board& b, const MaterialEntry& me, int strong) {
  int sf = me.scaleFactor[strong];
  if (const int code = me.scaleFunction[strong]) {
    const int r = ScaleFunctions[code >> 1](b, code & 1);
    if (r != SCALE_NONE) sf = r;
  }
  return sf;
}

// Middle-game shelter value of colour c's king if it stood on k.
int shelterValue(const Board& b, int c, Square k);

// Allocates the board's material and pawn tables zero-filled (whole pages
// from the platform layer, on NUMA node `node`, -1 = anywhere; fatal when
// memory runs out), and releases them. Allocation keeps tables the board
// already has; release is safe on a board without tables.
void allocateEvalTables(Board& b, int node = -1);
void releaseEvalTables(Board& b);

// What the steps of one evaluation saw; filled by evaluateTraced for tests,
// tuning and the "eval" command. Scores are White's point of view. A step
// that returned early (endgame function, lazy exit) leaves the later fields 0.
struct EvalTrace {
  bool endgameFunction = false;  // step 5 returned
  bool lazy = false;             // step 7 returned
  Score contempt = 0;            // the contempt word the evaluation added
  int imbalance = 0;             // added to both halves
  Score material = 0;            // psq + contempt + imbalance
  Score pawns = 0;
  Score pieces = 0;              // mobility and piece terms, White minus Black
  Score kingSafety[2] = {0, 0};  // S of each colour (positive = good for it)
  Score passed = 0;
  Score threats = 0;
  Score space = 0;
  int initiative = 0;            // endgame correction
  Score total = 0;               // T before scaling
  int scaleFactor = 0;
  int phase = 0;
};
// The same value as evaluate (contempt included unless withContempt is false:
// the console shows the position's own value, not the last search's lean).
// The tracing is compiled in a separate instance, so evaluate pays nothing.
Value evaluateTraced(Board& b, EvalTrace& trace, bool withContempt = true);

// Arithmetic steps of the driver, exposed for tests.
Score kingDangerScore(int kd);                     // (kd^2/4096, kd/16) when kd >= 0
int initiativeCorrection(int eg, int complexity);  // added to eg
Value blendPhases(Score total, int phase, int scaleFactor);

}  // namespace tarq
