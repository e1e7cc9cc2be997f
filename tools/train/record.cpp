/*
 * Validates, mirrors and packs position records, and builds and checks the maps from king square
 * to bucket. A record holds its pieces as a 64-bit occupancy and a list of four-bit codes, where
 * code i belongs to the i-th lowest set bit; reading and writing both depend on that order.
 * Squares run from a1 = 0 along each rank, so s ^ 7 is the left-right mirror of s.
 */
#include "record.h"

#include <algorithm>
#include <cstring>

namespace tarq::train {

namespace {

std::string squareName(int sq) {
  return std::string(1, char('a' + (sq & 7))) + char('1' + (sq >> 3));
}

uint8_t reverseByte(uint8_t b) {
  uint8_t out = 0;
  for (int i = 0; i < 8; ++i) out |= uint8_t(((b >> i) & 1) << (7 - i));
  return out;
}

}  // namespace

std::string validateRecord(const Record& r) {
  const int count = std::popcount(r.occupancy);
  // Comes first because the loop below reads one code per occupied square.
  if (count > MAX_PIECES) return std::to_string(count) + " pieces (at most 32)";
  if (r.result > 2) return "result " + std::to_string(r.result) + " (0, 1 or 2)";
  if (r.sideToMove > 1) return "side to move " + std::to_string(r.sideToMove) + " (0 or 1)";
  if (r.castling > 15) return "castling rights " + std::to_string(r.castling) + " (bits 0-3 only)";
  int kings[2] = {0, 0};
  uint64_t occ = r.occupancy;
  for (int i = 0; occ; ++i, occ &= occ - 1) {
    const int code = pieceCode(r, i);
    // The low three bits are the piece type and bit 3 the side, so 5 is the white king and 13 the
    // black one; types 6 and 7 do not exist.
    if ((code & 7) > 5)
      return "invalid piece code " + std::to_string(code) + " on " + squareName(std::countr_zero(occ));
    if ((code & 7) == 5) ++kings[code >> 3];
  }
  if (kings[0] != 1 || kings[1] != 1)
    return std::to_string(kings[0]) + " white and " + std::to_string(kings[1]) + " black kings (one each)";
  return {};
}

bool kingBucketLayout(int count, KingBuckets& out) {
  // Files a-d of each rank, rank 1 first; files e-h are their mirror.
  static const uint8_t FOUR[32] = {0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2,
                                   3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};
  static const uint8_t EIGHT[32] = {0, 0, 1, 2, 3, 3, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6,
                                    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
  static const uint8_t SIXTEEN[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  8,  9,  9,  10, 10, 11, 11,
                                      12, 12, 13, 13, 14, 14, 14, 14, 15, 15, 15, 15, 15, 15, 15, 15};
  const uint8_t* half = count == 4 ? FOUR : count == 8 ? EIGHT : count == 16 ? SIXTEEN : nullptr;
  // Clears any earlier map, also when the count turns out to be unsupported. A count of 1 keeps
  // this default, the plain inputs.
  out = KingBuckets{};
  if (count == 1) return true;
  if (!half) return false;
  out.count = count;
  for (int s = 0; s < 64; ++s) {
    const int file = s & 7;
    // With 8 buckets, e2 is square 12: file 4 folds to 3, the index is 1 * 4 + 3 = 7, and the
    // bucket is 4, the same as for d2.
    out.map[s] = half[(s >> 3) * 4 + (file < 4 ? file : 7 - file)];
  }
  return true;
}

std::string kingBucketProblem(const KingBuckets& kb) {
  if (kb.count == 0) return {};
  if (kb.count < 1 || kb.count > MAX_KING_BUCKETS)
    return "king bucket count " + std::to_string(kb.count) + " (1-" + std::to_string(MAX_KING_BUCKETS) + ")";
  uint64_t used = 0;
  for (int s = 0; s < 64; ++s) {
    if (kb.map[s] >= kb.count) return "king bucket map entry " + std::to_string(kb.map[s]) + " on " + squareName(s);
    if (kb.map[s] != kb.map[s ^ 7]) return "king bucket map not symmetric left-right at " + squareName(s);
    used |= uint64_t(1) << kb.map[s];
  }
  // Entries are already known to be below count, so a difference can only be a missing bit; for 4
  // buckets the full set is 15.
  if (used != (uint64_t(1) << kb.count) - 1) return "king bucket map leaves a bucket unused";
  return {};
}

Record mirrorFiles(const Record& r) {
  Record m = r;
  uint64_t occ = 0;
  for (int rank = 0; rank < 8; ++rank) {
    const uint64_t row = (r.occupancy >> (8 * rank)) & 0xFF;
    occ |= uint64_t(reverseByte(uint8_t(row))) << (8 * rank);
  }
  m.occupancy = occ;
  // The codes are ORed in below, so the old ones must go first.
  std::memset(m.pieces, 0, sizeof m.pieces);
  // The nibbles follow the occupancy in ascending order, so they are
  // re-sorted by the mirrored squares: the piece on s now sits at s ^ 7.
  int i = 0;
  for (uint64_t bits = occ; bits; bits &= bits - 1, ++i) {
    const int from = std::countr_zero(bits) ^ 7;
    // The number of occupied squares below a piece is its index in the old list. With pieces on a1
    // and c1, f1 comes first after mirroring and takes old code 1, then h1 takes code 0.
    const int code = pieceCode(r, std::popcount(r.occupancy & ((uint64_t(1) << from) - 1)));
    m.pieces[i >> 1] |= uint8_t(code << ((i & 1) * 4));
  }
  return m;
}

// Needs at most MAX_PIECES pieces on distinct squares: two on one square would share an occupancy
// bit but take two codes, shifting those after them.
Record packRecord(const PlacedPiece* pieces, int count, int sideToMove, int score, int whiteResult) {
  PlacedPiece sorted[MAX_PIECES];
  std::copy(pieces, pieces + count, sorted);
  std::sort(sorted, sorted + count, [](const PlacedPiece& a, const PlacedPiece& b) { return a.square < b.square; });
  Record r;
  std::memset(&r, 0, sizeof r);
  for (int i = 0; i < count; ++i) {
    r.occupancy |= uint64_t(1) << sorted[i].square;
    // Even indices fill the low half of a byte and odd ones the high half: piece 3 goes into the
    // high half of pieces[1].
    r.pieces[i >> 1] |= uint8_t((sorted[i].code & 15) << ((i & 1) * 4));
  }
  r.score = int16_t(std::clamp(score, -32000, 32000));
  r.result = uint8_t(whiteResult);
  r.sideToMove = uint8_t(sideToMove);
  r.fullmove = 1;
  return r;
}

}  // namespace tarq::train
