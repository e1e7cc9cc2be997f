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

// Fills entry e for the position: what probeMaterial does on a miss.
void computeMaterial(const Board& b, const PlyState& st, MaterialEntry& e);

// The worker's entry for the current position, recomputed when stale.
// REQUIRES: b.materialTable points to MATERIAL_TABLE_ENTRIES records.
inline MaterialEntry& probeMaterial(const Board& b, const PlyState& st) {
  TARQ_REQUIRE(b.materialTable != nullptr);
  MaterialEntry& e = b.materialTable[st.materialKey & (MATERIAL_TABLE_ENTRIES - 1)];
  if (e.key != st.materialKey) computeMaterial(b, st, e);
  return e;
}

}  // namespace tarq
