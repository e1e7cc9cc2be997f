// A learned evaluation network and its file format.
//
// The network: 768 inputs (colour x piece type x square, seen from one side)
// into a hidden layer of `hidden` int16 values per side (the accumulator),
// the side to move's half then the other half through a squared clipped ReLU
// into one output per material bucket. The evaluation formula is in
// nnue/evaluate.h; this file holds the parameters and reads and writes them.
//
// File layout, little-endian:
//   "TQNN", u32 version (1 or 2), u32 inputs = 768, u32 hidden (multiple of
//   32, at most NET_MAX_HIDDEN), u32 buckets (output buckets,
//   1..NET_MAX_BUCKETS), u32 QA = 255, u32 QB = 64, u32 scale = 400
//                                                                 (32 bytes)
//   version 2 only: u32 kingBuckets (1..NET_MAX_KING_BUCKETS),
//   u8 kingBucket[64]                                             (68 bytes)
//   i16 featureWeights[K][768][hidden], i16 featureBias[hidden],
//   i16 outputWeights[buckets][2 * hidden], i32 outputBias[buckets],
//   u64 FNV-1a 64 of every byte before it.
// K is kingBuckets for version 2, 1 for version 1. Any other version, a
// file of any other size, another header value or checksum, a bad bucket
// map, an output weight beyond NET_MAX_OUTPUT_WEIGHT, or weights that fail
// the range proof below are refused.
//
// Range proof, checked on every file read: a perspective's accumulator is
// its bias plus one row of its king bucket's block per piece, at most 32
// rows. For every block and hidden unit, the bias plus the 32 largest
// positive entries of that unit over the block's 768 rows is at most 32767,
// and the bias plus the 32 most negative ones at least -32767, so no
// accumulator of any legal position leaves int16 (the kernels' wrap-around
// in between cancels out: the sums are exact modulo 2^16). The trainer keeps
// every feature weight and bias within +-505, which passes by construction
// (33 x 505 = 16665); the generation 3 net's worst unit reaches 10996.
// The output sum is at most 255^2 x the sum of |w| over a bucket's 2 x
// hidden weights, which must stay below 2^31 (generation 3: a quarter of
// that), so it never wraps either.
//
// Input buckets (version 2): each perspective takes its feature weights
// from the block of its own king's bucket, and reads the board mirrored
// left-right (square s as s ^ 7) while its king stands on files e-h, so
// that the king is always on files a-d. kingBucket[] is indexed by the
// king's square from the perspective's own side (a1 = 0, b1 = 1, ...,
// h8 = 63; for Black the board turned upside down, square s ^ 56), and it
// is symmetric left-right (entry s equals entry s ^ 7): a map must say so,
// and use every bucket below kingBuckets. For example, four buckets:
//
//     8 | 3 3 3 3 3 3 3 3      the perspective's own side at the bottom
//     7 | 3 3 3 3 3 3 3 3
//     6 | 3 3 3 3 3 3 3 3
//     5 | 3 3 3 3 3 3 3 3
//     4 | 2 2 2 2 2 2 2 2
//     3 | 2 2 2 2 2 2 2 2
//     2 | 1 1 1 1 1 1 1 1
//     1 | 0 0 0 1 1 0 0 0
//         a b c d e f g h
//
// A version 1 file is a network without input buckets and without the
// mirroring (kingBuckets 0 below); version 2 always mirrors, even with a
// single bucket.
//
// Memory: one 64-byte aligned block per network; every weight row (hidden
// values) starts on a 64-byte boundary, so the SIMD kernels read whole lines.
// Networks are movable, not copyable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tarq {

// Versions 1 (no input buckets) and 2 (king buckets, mirrored) are read.
constexpr uint32_t NET_VERSION_PLAIN = 1;
constexpr uint32_t NET_VERSION_KING_BUCKETS = 2;
constexpr int NET_INPUTS = 768;
constexpr int NET_MAX_HIDDEN = 1024;
constexpr int NET_MAX_BUCKETS = 8;
constexpr int NET_QA = 255;
constexpr int NET_QB = 64;
constexpr int NET_SCALE = 400;
constexpr size_t NET_HEADER_BYTES = 32;
constexpr size_t NET_BUCKET_HEADER_BYTES = 4 + 64;  // version 2's addition
// Every bucket needs a king square on files a-d.
constexpr int NET_MAX_KING_BUCKETS = 32;
// clamp(x, 0, QA) * w must fit an int16 for the kernels that multiply in 16
// bits first: 255 * 128 = 32640.
constexpr int NET_MAX_OUTPUT_WEIGHT = 128;

// Exact size of a file with these dimensions (header, payload, checksum);
// kingBuckets 0 for a version 1 file.
size_t networkFileSize(int hidden, int buckets, int kingBuckets = 0);

uint64_t fnv1a64(const uint8_t* data, size_t size);

struct Network {
  int hidden = 0;
  int buckets = 0;
  int kingBuckets = 0;                // 0: a version 1 network (one block of feature weights, no mirroring)
  uint8_t kingBucket[64] = {};        // version 2: the map above; all 0 otherwise
  int16_t* featureWeights = nullptr;  // [max(1, kingBuckets)][NET_INPUTS][hidden]
  int16_t* featureBias = nullptr;     // [hidden]
  int16_t* outputWeights = nullptr;   // [buckets][2 * hidden]: side to move's half first
  int32_t* outputBias = nullptr;      // [buckets]
  uint64_t checksum = 0;              // the file's, as stored in it
  uint32_t id = 0;                    // unique per constructed network, 0 for none

  Network() = default;
  // Zero-filled parameters (and bucket map). REQUIRES: valid dimensions,
  // kingBucketCount 0 or 1..NET_MAX_KING_BUCKETS.
  Network(int hiddenSize, int bucketCount, int kingBucketCount = 0);
  Network(Network&&) = default;
  Network& operator=(Network&&) = default;
  Network(const Network&) = delete;
  Network& operator=(const Network&) = delete;

  bool empty() const { return hidden == 0; }
  const int16_t* featureRow(int index) const { return featureWeights + size_t(index) * size_t(hidden); }
  // Row of an input in a king bucket's block.
  const int16_t* featureRow(int kingBucketIndex, int index) const {
    return featureRow(kingBucketIndex * NET_INPUTS + index);
  }

 private:
  struct AlignedDelete {
    void operator()(int16_t* p) const;
  };
  std::unique_ptr<int16_t, AlignedDelete> storage_;
};

// Why a file was refused; Ok when it was read.
enum class NetError {
  Ok, Empty, BadMagic, BadVersion, BadHeader, BadBucketMap, Truncated, TooLong, BadChecksum, BadWeight, Overflow
};
const char* netErrorText(NetError e);

// The range proof's worst cases (header comment): the largest magnitude any
// accumulator value could take, over every block and unit, and the largest
// output sum magnitude over the buckets.
int64_t accumulatorBound(const Network& net);
int64_t outputSumBound(const Network& net);

// Reads a whole file image. On failure `out` is left as it was.
NetError readNetwork(const uint8_t* data, size_t size, Network& out);

// The file image of a network (its checksum is computed, not taken from it):
// version 1 when it has no king buckets, else version 2.
std::vector<uint8_t> writeNetwork(const Network& net);

}  // namespace tarq
