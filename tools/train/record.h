// The 32-byte training record written by datagen, and what the trainer takes
// from it: the network's active features from both perspectives, the output
// bucket and the side-to-move view of score and result.
//
//   offset size field
//   0      8    occupancy, bit s = a piece on square s (a1 = 0, h8 = 63)
//   8      16   32 nibbles, one per occupied square in ascending order, low
//               nibble first: colour * 8 + type (pawn 0 .. king 5)
//   24     2    score, i16, engine Value units, WHITE's view
//   26     1    result, WHITE's view: 0 black won, 1 draw, 2 white won
//   27     1    side to move, 0 white, 1 black
//   28     1    halfmove clock
//   29     1    castling rights, bit0 K, bit1 Q, bit2 k, bit3 q
//   30     2    fullmove number
//
// All fields are little-endian; the struct below is that layout on a
// little-endian host, so files are read straight into it.
#pragma once

#include <bit>
#include <cstdint>
#include <string>

namespace tarq::train {

static_assert(std::endian::native == std::endian::little, "records are read in place: little-endian hosts only");

struct Record {
  uint64_t occupancy;
  uint8_t pieces[16];
  int16_t score;
  uint8_t result;
  uint8_t sideToMove;
  uint8_t halfmoveClock;
  uint8_t castling;
  uint16_t fullmove;
};
static_assert(sizeof(Record) == 32, "the record is exactly 32 bytes");

constexpr int FEATURES = 768;
constexpr int MAX_PIECES = 32;

// Piece code of the i-th occupied square (i counted from a1 upwards).
inline int pieceCode(const Record& r, int i) { return (r.pieces[i >> 1] >> ((i & 1) * 4)) & 15; }

// Empty string when the record is usable, else why not (for a message).
std::string validateRecord(const Record& r);

// Feature index of a piece (colour c, type t on square s) as seen by the
// perspective p: own pieces first, each side's board from its own first rank.
constexpr int featureIndex(int perspective, int colour, int type, int square) {
  return (colour == perspective ? 0 : 384) + type * 64 + (perspective == 0 ? square : square ^ 56);
}

// Input buckets by the own king's square. Each perspective takes its
// feature weights from the block of its king's bucket (768 features a
// block), and reads the board mirrored left-right (square s as s ^ 7) while
// its king stands on files e-h, so that the king is always on files a-d.
// map[] is indexed by the king's square from the perspective's own side
// (for Black the board turned upside down, s ^ 56) and is symmetric
// left-right. count 0: no buckets and no mirroring (the plain 768 inputs;
// a version 1 net file).
constexpr int MAX_KING_BUCKETS = 32;
struct KingBuckets {
  int count = 0;
  uint8_t map[64] = {};
  bool operator==(const KingBuckets&) const = default;
};

// Feature rows of a net with these buckets.
constexpr int inputCount(const KingBuckets& kb) { return (kb.count > 1 ? kb.count : 1) * FEATURES; }

// Where a perspective's features start and how its squares turn, given its
// king's square.
struct Orientation {
  int base;  // bucket * 768
  int flip;  // 0, or 7 to mirror files
};
inline Orientation orientation(const KingBuckets& kb, int perspective, int kingSquare) {
  if (kb.count == 0) return {0, 0};
  const int own = perspective == 0 ? kingSquare : kingSquare ^ 56;
  return {int(kb.map[own]) * FEATURES, (kingSquare & 7) >= 4 ? 7 : 0};
}
constexpr int featureIndex(int perspective, int colour, int type, int square, Orientation o) {
  return o.base + featureIndex(perspective, colour, type, square ^ o.flip);
}

// The layouts --king-buckets offers (1, 4, 8 or 16 buckets; 1 is the plain
// net), with more buckets near the own back rank where the king lives in
// most positions. False for any other count.
bool kingBucketLayout(int count, KingBuckets& out);
// Empty when the map is valid (entries below count, symmetric left-right,
// every bucket used), else why not.
std::string kingBucketProblem(const KingBuckets& kb);

// Output bucket by the number of pieces on the board.
inline int outputBucket(const Record& r, int buckets) {
  int b = (std::popcount(r.occupancy) - 2) * buckets / 32;
  return b < buckets - 1 ? b : buckets - 1;
}

// The network's view of one record.
struct Sample {
  uint16_t us[MAX_PIECES];    // features from the side to move's perspective
  uint16_t them[MAX_PIECES];  // features from the other side's perspective
  int count;
  int bucket;
  float score;   // side to move's view, Value units
  float result;  // side to move's view: 0 loss, 0.5 draw, 1 win
};

// Requires a record that validateRecord accepted.
inline void decodeRecord(const Record& r, int buckets, const KingBuckets& kings, Sample& out) {
  const int stm = r.sideToMove;
  uint8_t squares[MAX_PIECES], codes[MAX_PIECES];
  int kingSquare[2] = {0, 0};
  uint64_t occ = r.occupancy;
  int n = 0;
  while (occ) {
    const int sq = std::countr_zero(occ);
    occ &= occ - 1;
    const int code = pieceCode(r, n);
    if ((code & 7) == 5) kingSquare[code >> 3] = sq;
    squares[n] = uint8_t(sq);
    codes[n] = uint8_t(code);
    ++n;
  }
  const Orientation us = orientation(kings, stm, kingSquare[stm]);
  const Orientation them = orientation(kings, stm ^ 1, kingSquare[stm ^ 1]);
  for (int i = 0; i < n; ++i) {
    const int colour = codes[i] >> 3, type = codes[i] & 7;
    out.us[i] = uint16_t(featureIndex(stm, colour, type, squares[i], us));
    out.them[i] = uint16_t(featureIndex(stm ^ 1, colour, type, squares[i], them));
  }
  out.count = n;
  out.bucket = outputBucket(r, buckets);
  const float whiteResult = float(r.result) * 0.5f;
  out.score = stm == 0 ? float(r.score) : -float(r.score);
  out.result = stm == 0 ? whiteResult : 1.0f - whiteResult;
}

// The plain net's inputs.
inline void decodeRecord(const Record& r, int buckets, Sample& out) { decodeRecord(r, buckets, KingBuckets{}, out); }

// The position with files a and h swapped (square s -> s ^ 7), everything
// else kept. Only a position without castling rights has an equally valid
// mirror: castling rights tie the king and rooks to their own files.
Record mirrorFiles(const Record& r);
inline bool hasFileMirror(const Record& r) { return r.castling == 0; }

// Builds a record from a list of (square, code) pairs in any order; the
// caller's list must hold at most 32 pieces.
struct PlacedPiece {
  int square;
  int code;
};
Record packRecord(const PlacedPiece* pieces, int count, int sideToMove, int score, int whiteResult);

}  // namespace tarq::train
