// The training record: one position of a self-play game with its search
// score and the game's result, in 32 bytes. A data file is a plain sequence
// of records, nothing before, between or after them.
//
// All multi-byte fields little-endian:
//
//   offset size field
//   0      8    occupancy: u64, bit s set = a piece on square s (a1 = 0, b1 = 1, ..., h8 = 63)
//   8      16   pieces: 32 nibbles, one per set occupancy bit in ascending square order, the low
//               nibble of byte 8 first; code = colour * 8 + type (colour 0 white, 1 black; type
//               0 pawn, 1 knight, 2 bishop, 3 rook, 4 queen, 5 king); unused nibbles 0
//   24     2    score: i16, the search score in the engine's Value units (PAWN_VALUE_EG = 240),
//               from WHITE's point of view, clamped to +-32000; mate scores are never written
//   26     1    result: u8, from WHITE's point of view: 0 black won, 1 draw, 2 white won
//   27     1    side to move: u8, 0 white, 1 black
//   28     1    halfmove clock: u8, saturating at 255
//   29     1    castling rights: bit 0 white short, 1 white long, 2 black short, 3 black long
//   30     2    fullmove number: u16
//
//   byte  0         8                        24    26  27  28  29  30
//        +---------+------------------------+-----+---+---+---+---+-----+
//        |occupancy| 32 piece nibbles       |score|res|stm|hmc|cst|move |
//        +---------+------------------------+-----+---+---+---+---+-----+
//
// A valid record has at most 32 pieces, only the twelve piece codes, exactly
// one king of each colour, result <= 2, side to move <= 1 and no castling
// bit above bit 3. Readers reject anything else.
//
// This header depends on nothing but the standard library and
// platform/require.h (itself standard library only), so that tools outside
// the engine (the trainer) can include it as it is.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/require.h"

namespace tarq {

constexpr size_t RECORD_SIZE = 32;
constexpr uint8_t RECORD_NO_PIECE = 0xFF;
constexpr int16_t RECORD_SCORE_LIMIT = 32000;

enum RecordResult : uint8_t { RESULT_BLACK_WINS = 0, RESULT_DRAW = 1, RESULT_WHITE_WINS = 2 };

struct PackedRecord {
  uint8_t bytes[RECORD_SIZE];
};
static_assert(sizeof(PackedRecord) == RECORD_SIZE);

// The record's content, one field per entry.
struct TrainingPosition {
  uint8_t piece[64];  // RECORD_NO_PIECE or colour * 8 + type, by square
  int16_t score;      // white's view
  uint8_t result;     // RecordResult
  uint8_t sideToMove;
  uint8_t halfmoveClock;
  uint8_t castling;
  uint16_t fullmove;
};

// REQUIRES: at most 32 pieces, codes valid (other fields are stored as they are).
inline PackedRecord packRecord(const TrainingPosition& p) {
  PackedRecord r{};
  uint64_t occupancy = 0;
  int n = 0;
  for (int s = 0; s < 64; s++) {
    if (p.piece[s] == RECORD_NO_PIECE) continue;
    TARQ_REQUIRE(n < 32 && p.piece[s] < 16 && (p.piece[s] & 7) <= 5);
    occupancy |= uint64_t(1) << s;
    r.bytes[8 + n / 2] |= uint8_t((p.piece[s] & 15) << (4 * (n & 1)));
    n++;
  }
  for (int i = 0; i < 8; i++) r.bytes[i] = uint8_t(occupancy >> (8 * i));
  const uint16_t score = uint16_t(p.score);
  r.bytes[24] = uint8_t(score);
  r.bytes[25] = uint8_t(score >> 8);
  r.bytes[26] = p.result;
  r.bytes[27] = p.sideToMove;
  r.bytes[28] = p.halfmoveClock;
  r.bytes[29] = p.castling;
  r.bytes[30] = uint8_t(p.fullmove);
  r.bytes[31] = uint8_t(p.fullmove >> 8);
  return r;
}

// The result is known only when the game ends, after its records were packed.
inline void setRecordResult(PackedRecord& r, uint8_t result) { r.bytes[26] = result; }

// Null when the record is valid and `out` is filled; otherwise the reason it
// is rejected (a fixed text) and `out` is unspecified.
inline const char* unpackRecord(const PackedRecord& r, TrainingPosition& out) {
  uint64_t occupancy = 0;
  for (int i = 0; i < 8; i++) occupancy |= uint64_t(r.bytes[i]) << (8 * i);
  int count = 0;
  for (uint64_t o = occupancy; o; o &= o - 1) count++;
  if (count > 32) return "more than 32 pieces";
  for (int s = 0; s < 64; s++) out.piece[s] = RECORD_NO_PIECE;
  int kings[2] = {0, 0};
  int n = 0;
  for (int s = 0; s < 64; s++) {
    if (!(occupancy >> s & 1)) continue;
    const uint8_t code = uint8_t(r.bytes[8 + n / 2] >> (4 * (n & 1)) & 15);
    n++;
    if ((code & 7) > 5) return "invalid piece code";
    if ((code & 7) == 5) kings[code >> 3]++;
    out.piece[s] = code;
  }
  if (kings[0] != 1 || kings[1] != 1) return "not exactly one king per side";
  if (r.bytes[26] > 2) return "result out of range";
  if (r.bytes[27] > 1) return "side to move out of range";
  if (r.bytes[29] > 15) return "castling rights out of range";
  out.score = int16_t(uint16_t(r.bytes[24] | r.bytes[25] << 8));
  out.result = r.bytes[26];
  out.sideToMove = r.bytes[27];
  out.halfmoveClock = r.bytes[28];
  out.castling = r.bytes[29];
  out.fullmove = uint16_t(r.bytes[30] | r.bytes[31] << 8);
  return nullptr;
}

}  // namespace tarq
