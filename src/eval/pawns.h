// Pawn hash table: what the evaluation derives from the pawns alone, plus the
// king-shelter cache (shelter depends only on the pawns, the king square and
// the castling rights, so it is cached beside the structure).
//
// Policy: 16384 entries per worker, index = pawnKey & 16383, valid only when
// the stored key equals the full pawn key; a mismatching entry is recomputed
// in place (always replace). A recomputed entry has both cached king squares
// at 64, so both shelters are recomputed on first use. A zero-filled table is
// a valid empty table.
//
// Thread safety: each table belongs to one worker; no locking.
#pragma once

#include <cstdint>

#include "board/board.h"

namespace tarq {

struct PawnEntry {
  Bitboard passedPawns[2];
  Bitboard pawnAttacks[2];
  Bitboard pawnAttackSpan[2];  // squares the colour's pawns may attack some day
  uint64_t key;
  Score kingSafety[2];         // cached shelter (mg) and pawn distance (eg)
  Score score;                 // structure score, White's point of view
  uint8_t kingSquare[2];       // square kingSafety[c] belongs to; 64 = none
  uint8_t semiOpenFiles[2];    // bit f: the colour has no pawn on file f
  uint8_t pawnsOnSquares[2][2];  // [colour][0 light, 1 dark]
  uint8_t passedAndAsymmetry;  // passed pawns + files with pawns of one colour only
  uint8_t openFiles;
  uint8_t castlingCache;       // rights the shelters were cached under, bits as in PlyState
  uint8_t weakUnopposed;       // low nibble White's count, high nibble Black's
};
static_assert(sizeof(PawnEntry) == 80, "PawnEntry is an 80-byte record");

constexpr int PAWN_TABLE_ENTRIES = 16384;

// The worker's entry for the current pawn structure, recomputed when stale.
// REQUIRES: b.pawnTable points to PAWN_TABLE_ENTRIES records.
PawnEntry& probePawns(const Board& b, const PlyState& st);

// Start-up: builds the connected-pawn bonus table.
void initPawns();

// [opposed][phalanx][supporters 0..2][relative rank]; exposed for tests.
extern Score ConnectedBonus[2][2][3][8];

}  // namespace tarq
