#include "search/evalbridge.h"

#include <atomic>

#include "eval/endgame.h"
#include "eval/material.h"
#include "platform/require.h"

namespace tarq {

namespace {

// Contempt as the hand-written evaluation has it: at the material's phase,
// for White.
inline int contemptAt(const Board& b, int phase) {
  const Score c = b.contempt->load(std::memory_order_relaxed);
  return (mgValue(c) * phase + egValue(c) * (128 - phase)) / 128;
}

// evaluateWithNetwork for material the table has to judge: an endgame's
// own rule, or the scale factor on the endgame share only, as the
// hand-written evaluation applies it. Out of line, so that the plain case
// keeps a small frame.
[[gnu::noinline]] Value evaluateWithMaterial(Board& b) {
  const MaterialEntry& me = probeMaterial(b, *b.st);
  if (me.evalFunction) return EvalFunctions[me.evalFunction >> 1](b, me.evalFunction & 1);
  const int us = b.sideToMove;
  const Value own = evaluateNetwork(b);
  const int phase = me.phase;
  int white = (us == WHITE ? own : -own) + contemptAt(b, phase);
  const int sf = materialScaleFactor(b, me, white > 0 ? WHITE : BLACK);
  if (sf != SCALE_NORMAL) white = white * (phase * SCALE_NORMAL + (128 - phase) * sf) / (128 * SCALE_NORMAL);
  return us == WHITE ? white : -white;
}

}  // namespace

Value evaluateWithNetwork(Board& b) {
  TARQ_REQUIRE(b.materialTable != nullptr && b.pawnTable != nullptr);
  const PlyState& st = *b.st;
  // Most positions need from the material only its phase, and that comes
  // from the non-pawn material without the table (whose line would be one
  // more wait on memory). Plain material scales nothing: the contempt is
  // White's, the rest is the side to move's.
  if (!materialIsPlain(b, st)) return evaluateWithMaterial(b);
  const int contempt = contemptAt(b, materialPhase(st.nonPawnMaterial[WHITE], st.nonPawnMaterial[BLACK]));
  return evaluateNetwork(b) + (b.sideToMove == WHITE ? contempt : -contempt);
}

}  // namespace tarq
