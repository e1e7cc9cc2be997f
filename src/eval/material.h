// Material hash table: what the evaluation derives from the material alone.
//
// Stores, per material configuration (keyed by PlyState::materialKey), the
// game phase, the imbalance correction, the code of an evaluation function
// that replaces the whole evaluation, the codes of the scaling functions of
// each colour as the strong side, and each colour's default scale factor.
//
// Policy: 8192 entries per worker, index = key & 8191, an entry is valid only
// when its stored key equals the full 64-bit material key; a mismatching
// entry is recomputed in place (always replace). A zero-filled table is a
// valid empty table.
//
// Thread safety: each table belongs to one worker; no locking.
#pragma once

#include <cstdint>

#include "board/board.h"
#include "platform/require.h"

namespace tarq {

// Function code = 2 * function number + strong colour; 0 = none.
struct MaterialEntry {
  uint64_t key;
  uint8_t scaleFunction[2];  // [strong colour]
  uint8_t evalFunction;
  uint8_t phase;             // 0..128, 128 = full middle game
  uint8_t scaleFactor[2];    // [strong colour], used when no function decides
  int16_t imbalance;         // added to both halves of the total
};
static_assert(sizeof(MaterialEntry) == 16, "MaterialEntry is a 16-byte record");

constexpr int MATERIAL_TABLE_ENTRIES = 8192;

// Non-pawn material of a side whose pieces are one bishop, one rook, one
// queen: thresholds of the endgame rules.
constexpr int LONE_BISHOP = 826, LONE_ROOK = 1282, LONE_QUEEN = 2500;

// Fills entry e for the position: what probeMaterial does on a miss.
void computeMaterial(const Board& b, const PlyState& st, MaterialEntry& e);

// The phase computeMaterial gives from the two sides' non-pawn material.
inline int materialPhase(int npmWhite, int npmBlack) {
  const int span = npmWhite + npmBlack - 3915;
  return span <= 0 ? 0 : span >= 11343 ? 128 : span * 128 / 11343;
}

// True when computeMaterial would find nothing but the phase: no endgame
// or scaling function, both scale factors normal. That holds when each side
// has a pawn (every rule for a side without pawns is out, and so are the
// pawnless scale factors and KXK), neither side's pieces are exactly one
// bishop (the bishop-and-pawns rule), and the pieces together are worth
// more than two rooks (the one recognised ending with pawns on both sides,
// KRPPKRP, and the pure pawn endings). A new rule with pawns on both sides
// must be excluded here too; the material test checks every configuration
// of up to two minor pieces, two rooks and a queen a side against
// computeMaterial. Most middle-game positions qualify, and the network's
// evaluation then needs no table entry.
inline bool materialIsPlain(const Board& b, const PlyState& st) {
  const int w = st.nonPawnMaterial[WHITE], k = st.nonPawnMaterial[BLACK];
  return (b.pieces[WHITE] & b.pieces[PAWN]) && (b.pieces[BLACK] & b.pieces[PAWN]) && w != LONE_BISHOP &&
         k != LONE_BISHOP && w + k > 2 * LONE_ROOK;
}

// The worker's entry for the current position, recomputed when stale.
// REQUIRES: b.materialTable points to MATERIAL_TABLE_ENTRIES records.
inline MaterialEntry& probeMaterial(const Board& b, const PlyState& st) {
  TARQ_REQUIRE(b.materialTable != nullptr);
  MaterialEntry& e = b.materialTable[st.materialKey & (MATERIAL_TABLE_ENTRIES - 1)];
  if (e.key != st.materialKey) computeMaterial(b, st, e);
  return e;
}

}  // namespace tarq
