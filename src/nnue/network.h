// A learned evaluation network and its file format.
//
// The network: 768 inputs (colour x piece type x square, seen from one side)
// into a hidden layer of `hidden` int16 values per side (the accumulator),
// the side to move's half then the other half through a squared clipped ReLU
// into one output per material bucket. The evaluation formula is in
// nnue/evaluate.h; this file holds the parameters and reads and writes them.
//
// File layout, little-endian:
//   "TQNN", u32 version = 1, u32 inputs = 768, u32 hidden (multiple of 32,
//   at most NET_MAX_HIDDEN), u32 buckets (1..NET_MAX_BUCKETS), u32 QA = 255,
//   u32 QB = 64, u32 scale = 400                                  (32 bytes)
//   i16 featureWeights[768][hidden], i16 featureBias[hidden],
//   i16 outputWeights[buckets][2 * hidden], i32 outputBias[buckets],
//   u64 FNV-1a 64 of every byte before it.
// A file of any other size, with another header value or checksum, or with
// an output weight beyond NET_MAX_OUTPUT_WEIGHT is refused.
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

constexpr uint32_t NET_VERSION = 1;
constexpr int NET_INPUTS = 768;
constexpr int NET_MAX_HIDDEN = 1024;
constexpr int NET_MAX_BUCKETS = 8;
constexpr int NET_QA = 255;
constexpr int NET_QB = 64;
constexpr int NET_SCALE = 400;
constexpr size_t NET_HEADER_BYTES = 32;
// clamp(x, 0, QA) * w must fit an int16 for the kernels that multiply in 16
// bits first: 255 * 128 = 32640.
constexpr int NET_MAX_OUTPUT_WEIGHT = 128;

// Exact size of a file with these dimensions (header, payload, checksum).
size_t networkFileSize(int hidden, int buckets);

uint64_t fnv1a64(const uint8_t* data, size_t size);

struct Network {
  int hidden = 0;
  int buckets = 0;
  int16_t* featureWeights = nullptr;  // [NET_INPUTS][hidden]
  int16_t* featureBias = nullptr;     // [hidden]
  int16_t* outputWeights = nullptr;   // [buckets][2 * hidden]: side to move's half first
  int32_t* outputBias = nullptr;      // [buckets]
  uint64_t checksum = 0;              // the file's, as stored in it
  uint32_t id = 0;                    // unique per constructed network, 0 for none

  Network() = default;
  // Zero-filled parameters. REQUIRES: valid dimensions.
  Network(int hiddenSize, int bucketCount);
  Network(Network&&) = default;
  Network& operator=(Network&&) = default;
  Network(const Network&) = delete;
  Network& operator=(const Network&) = delete;

  bool empty() const { return hidden == 0; }
  const int16_t* featureRow(int index) const { return featureWeights + size_t(index) * size_t(hidden); }

 private:
  struct AlignedDelete {
    void operator()(int16_t* p) const;
  };
  std::unique_ptr<int16_t, AlignedDelete> storage_;
};

// Why a file was refused; Ok when it was read.
enum class NetError {
  Ok, Empty, BadMagic, BadVersion, BadHeader, Truncated, TooLong, BadChecksum, BadWeight
};
const char* netErrorText(NetError e);

// Reads a whole file image. On failure `out` is left as it was.
NetError readNetwork(const uint8_t* data, size_t size, Network& out);

// The file image of a network (its checksum is computed, not taken from it).
std::vector<uint8_t> writeNetwork(const Network& net);

}  // namespace tarq
