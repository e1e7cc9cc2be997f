#include "search/evalbridge.h"

#include <atomic>

#include "eval/endgame.h"
#include "eval/material.h"
#include "platform/require.h"

namespace tarq {

Value evaluateWithNetwork(Board& b) {
  TARQ_REQUIRE(b.materialTable != nullptr && b.pawnTable != nullptr);
  const PlyState& st = *b.st;
  // Most positions need from the material only its phase, and that comes
  // from the non-pawn material without the table (whose line would be one
  // more wait on memory).
  const bool plain = materialIsPlain(b, st);
  const MaterialEntry* me = plain ? nullptr : &probeMaterial(b, st);
  if (me && me->evalFunction) return EvalFunctions[me->evalFunction >> 1](b, me->evalFunction & 1);

  const int us = b.sideToMove;
  const Value own = evaluateNetwork(b);
  int white = us == WHITE ? own : -own;
  // Contempt and scaling as the hand-written evaluation has them: contempt
  // at the material's phase, the scale factor on the endgame share only.
  const int phase = plain ? materialPhase(st.nonPawnMaterial[WHITE], st.nonPawnMaterial[BLACK]) : me->phase;
  const Score c = b.contempt->load(std::memory_order_relaxed);
  white += (mgValue(c) * phase + egValue(c) * (128 - phase)) / 128;
  const int sf = plain ? SCALE_NORMAL : materialScaleFactor(b, *me, white > 0 ? WHITE : BLACK);
  if (sf != SCALE_NORMAL) white = white * (phase * SCALE_NORMAL + (128 - phase) * sf) / (128 * SCALE_NORMAL);
  return us == WHITE ? white : -white;
}

}  // namespace tarq
