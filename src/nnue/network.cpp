// Network parameters: aligned storage and the TQNN file format.
#include "nnue/network.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

#include "platform/require.h"

namespace tarq {

namespace {

// Shared by operator new in the constructor and operator delete in AlignedDelete; memory from the
// aligned form must be freed with the same alignment, so both have to use this constant.
constexpr std::align_val_t NET_ALIGNMENT{64};
constexpr char NET_MAGIC[4] = {'T', 'Q', 'N', 'N'};

// Starts at 1 because a default-constructed Network keeps id 0. The atomic increment keeps ids
// distinct when networks are built on several threads.
std::atomic<uint32_t> NextNetworkId{1};

uint32_t readU32(const uint8_t* p) {
  // Each byte is widened before its shift; left as int, a top byte of 0x80 or more shifted by 24
  // would not fit.
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t readU64(const uint8_t* p) { return uint64_t(readU32(p)) | uint64_t(readU32(p + 4)) << 32; }

// Little-endian words in and out, independent of the host's byte order.
void readI16s(const uint8_t*& p, int16_t* out, size_t n) {
  // The pointer is taken by reference and ends 2 * n bytes further on, so consecutive calls walk
  // through the file's sections. The bytes FF FF become 65535 and then -1.
  for (size_t i = 0; i < n; ++i, p += 2) out[i] = int16_t(uint16_t(p[0] | p[1] << 8));
}

// Returns the position after the last byte written, which lets calls be chained or nested.
uint8_t* putU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) *p++ = uint8_t(v >> (8 * i));
  return p;
}
uint8_t* putI16s(uint8_t* p, const int16_t* v, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const uint16_t u = uint16_t(v[i]);
    *p++ = uint8_t(u);
    *p++ = uint8_t(u >> 8);
  }
  return p;
}

// A map as the header comment asks: entries below the count, symmetric
// left-right, every bucket used.
bool validBucketMap(const uint8_t* map, uint32_t count) {
  // Bit b is set once some square maps to bucket b. With four buckets the result must be 0b1111; a
  // map using only 0, 1 and 3 gives 0b1011 and is refused.
  uint64_t used = 0;
  for (int s = 0; s < 64; ++s) {
    // s ^ 7 flips the file and keeps the rank, so a1 (0) is compared with h1 (7). The range test
    // comes first and also keeps the shift below within 64 bits.
    if (map[s] >= count || map[s] != map[s ^ 7]) return false;
    used |= uint64_t(1) << map[s];
  }
  return used == (uint64_t(1) << count) - 1;  // count <= NET_MAX_KING_BUCKETS < 64
}

// Hidden sizes are multiples of 32 because 32 int16 values fill one 64-byte line, which keeps
// every row aligned. Arguments are unsigned, so a negative int cast by the constructor becomes
// huge and fails the upper limit.
bool validDimensions(uint32_t hidden, uint32_t buckets) {
  return hidden >= 32 && hidden <= uint32_t(NET_MAX_HIDDEN) && hidden % 32 == 0 && buckets >= 1 &&
         buckets <= uint32_t(NET_MAX_BUCKETS);
}

// Rows of feature weights plus the bias row.
size_t firstLayerRows(int kingBuckets) { return size_t(kingBuckets > 1 ? kingBuckets : 1) * NET_INPUTS + 1; }

// int16 values in the block: weights, bias, output weights, then the i32
// output biases (two int16 slots each) rounded up to a whole line.
size_t storageValues(int hidden, int buckets, int kingBuckets) {
  const size_t v = firstLayerRows(kingBuckets) * size_t(hidden) + size_t(buckets) * 2 * size_t(hidden) +
                   2 * size_t(buckets);
  // For hidden 32, one output bucket and no king buckets: 769 * 32 + 64 + 2 = 24674 values,
  // rounded up to 24704, which is 772 lines.
  return (v + 31) / 32 * 32;
}

}  // namespace

size_t networkFileSize(int hidden, int buckets, int kingBuckets) {
  // Unlike the memory block, the file has no padding. Hidden 32 with one output bucket in version
  // 1 takes 32 + 2 * (24608 + 64) + 4 + 8 = 49388 bytes; a single king bucket still adds the 68
  // header bytes.
  return NET_HEADER_BYTES + (kingBuckets ? NET_BUCKET_HEADER_BYTES : 0) +
         2 * (firstLayerRows(kingBuckets) * size_t(hidden) + size_t(buckets) * 2 * size_t(hidden)) +
         4 * size_t(buckets) + 8;
}

uint64_t fnv1a64(const uint8_t* data, size_t size) {
  // The FNV-1a start value, which is also the result for empty input. The xor comes before the
  // multiplication, and the product wraps modulo 2^64.
  uint64_t h = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < size; ++i) {
    h ^= data[i];
    h *= 0x100000001b3ull;
  }
  return h;
}

void Network::AlignedDelete::operator()(int16_t* p) const { ::operator delete(p, NET_ALIGNMENT); }

Network::Network(int hiddenSize, int bucketCount, int kingBucketCount)
    : hidden(hiddenSize), buckets(bucketCount), kingBuckets(kingBucketCount), id(NextNetworkId.fetch_add(1)) {
  TARQ_REQUIRE(kingBucketCount >= 0 && validDimensions(uint32_t(hiddenSize), uint32_t(bucketCount)));
  const size_t values = storageValues(hidden, buckets, kingBuckets);
  int16_t* block = static_cast<int16_t*>(::operator new(values * sizeof(int16_t), NET_ALIGNMENT));
  std::memset(block, 0, values * sizeof(int16_t));
  // From here storage_ owns the block; the four public pointers are only views into it and must
  // never be freed themselves.
  storage_.reset(block);
  featureWeights = block;
  // The bias is the last row of the first layer, directly after all king bucket blocks.
  featureBias = featureWeights + (firstLayerRows(kingBuckets) - 1) * size_t(hidden);
  outputWeights = featureBias + hidden;
  // Every section so far is a whole number of 64-byte lines long.
  outputBias = reinterpret_cast<int32_t*>(outputWeights + size_t(buckets) * 2 * size_t(hidden));
}

const char* netErrorText(NetError e) {
  switch (e) {
    case NetError::Ok: return "ok";
    case NetError::Empty: return "the file is empty";
    case NetError::BadMagic: return "not a network file";
    case NetError::BadVersion: return "unknown network format version (this engine reads versions 1 and 2)";
    case NetError::BadHeader: return "unsupported network dimensions or scales";
    case NetError::BadBucketMap: return "bad king bucket count or map";
    case NetError::Truncated: return "the file is truncated";
    case NetError::TooLong: return "the file is longer than its network";
    case NetError::BadChecksum: return "checksum mismatch";
    case NetError::BadWeight: return "output weight out of range";
    case NetError::Overflow: return "weights could overflow an accumulator or the output sum";
  }
  // Reached only by a value outside the enumerators, since each of them returns above.
  return "unknown error";
}

// Takes the quick estimate for a block when that already fits int16, and otherwise the exact worst
// case of each unit. The result is therefore an upper bound, not always the exact maximum.
int64_t accumulatorBound(const Network& net) {
  constexpr int ROWS_PER_POSITION = 32;
  const int h = net.hidden;
  const int blocks = net.kingBuckets > 1 ? net.kingBuckets : 1;
  int64_t worst = 0;
  std::vector<int16_t> column(NET_INPUTS);
  for (int b = 0; b < blocks; ++b) {
    const int16_t* block = net.featureRow(b, 0);
    // Quick pass: when 32 of the block's largest entry fit beside every
    // bias, no unit needs its own sort.
    int largest = 0, largestBias = 0;
    for (size_t i = 0; i < size_t(NET_INPUTS) * size_t(h); ++i) largest = std::max(largest, std::abs(int(block[i])));
    for (int j = 0; j < h; ++j) largestBias = std::max(largestBias, std::abs(int(net.featureBias[j])));
    // With every weight and bias within 505 this gives at most 505 + 32 * 505 = 16665, so the
    // block passes. A bias of 100 and a weight of 1100 give 35300, and the units are then examined
    // one by one.
    const int64_t quick = int64_t(largestBias) + int64_t(ROWS_PER_POSITION) * largest;
    if (quick <= 32767) {
      worst = std::max(worst, quick);
      continue;
    }
    for (int j = 0; j < h; ++j) {
      // Rows are stored one after another, so one unit's 768 entries lie h values apart; they are
      // gathered here because nth_element reorders its input.
      for (int i = 0; i < NET_INPUTS; ++i) column[size_t(i)] = block[size_t(i) * size_t(h) + size_t(j)];
      // Leaves the 32 smallest entries in front, in no particular order, which is enough for a sum
      // and cheaper than a full sort.
      std::nth_element(column.begin(), column.begin() + ROWS_PER_POSITION, column.end());
      int64_t low = net.featureBias[j], high = net.featureBias[j];
      // Positive entries count as 0: a position may have fewer than 32 pieces, so nothing forces
      // them into the worst case.
      for (int i = 0; i < ROWS_PER_POSITION; ++i) low += std::min<int>(0, column[size_t(i)]);
      std::nth_element(column.begin(), column.end() - ROWS_PER_POSITION, column.end());
      for (int i = NET_INPUTS - ROWS_PER_POSITION; i < NET_INPUTS; ++i) high += std::max<int>(0, column[size_t(i)]);
      // Negating low turns it into a magnitude: a low of -32768 gives 32768, which readNetwork
      // refuses.
      worst = std::max({worst, high, -low});
    }
  }
  return worst;
}

int64_t outputSumBound(const Network& net) {
  int64_t worst = 0;
  for (int b = 0; b < net.buckets; ++b) {
    int64_t sum = 0;
    const int16_t* w = net.outputWeights + size_t(b) * 2 * size_t(net.hidden);
    for (int j = 0; j < 2 * net.hidden; ++j) sum += std::abs(int(w[j]));
    // A squared clipped activation is at most 255 * 255 = 65025, so a bucket whose absolute
    // weights add up to 33025 still fits int32 and one with 33026 does not. The product is formed
    // in 64 bits so that it cannot wrap itself.
    worst = std::max(worst, sum * int64_t(NET_QA) * NET_QA);
  }
  return worst;
}

// Each check makes the next read possible: sizes are tested before the bytes they cover, and
// dimensions before they enter the size formula or an allocation. The parameters go into a local
// network, which replaces `out` only after the last check.
NetError readNetwork(const uint8_t* data, size_t size, Network& out) {
  if (size == 0) return NetError::Empty;
  if (size < sizeof NET_MAGIC || std::memcmp(data, NET_MAGIC, sizeof NET_MAGIC) != 0) return NetError::BadMagic;
  if (size < 8) return NetError::Truncated;
  const uint32_t version = readU32(data + 4);
  if (version != NET_VERSION_PLAIN && version != NET_VERSION_KING_BUCKETS) return NetError::BadVersion;
  const size_t header = NET_HEADER_BYTES + (version == NET_VERSION_KING_BUCKETS ? NET_BUCKET_HEADER_BYTES : 0);
  if (size < header) return NetError::Truncated;
  const uint32_t inputs = readU32(data + 8), hidden = readU32(data + 12), buckets = readU32(data + 16);
  const uint32_t qa = readU32(data + 20), qb = readU32(data + 24), scale = readU32(data + 28);
  if (inputs != uint32_t(NET_INPUTS) || !validDimensions(hidden, buckets) || qa != uint32_t(NET_QA) ||
      qb != uint32_t(NET_QB) || scale != uint32_t(NET_SCALE))
    return NetError::BadHeader;
  // Stays 0 for version 1, which selects the size without a map and a network without mirroring.
  uint32_t kingBuckets = 0;
  const uint8_t* map = nullptr;
  if (version == NET_VERSION_KING_BUCKETS) {
    kingBuckets = readU32(data + NET_HEADER_BYTES);
    map = data + NET_HEADER_BYTES + 4;
    if (kingBuckets < 1 || kingBuckets > uint32_t(NET_MAX_KING_BUCKETS) || !validBucketMap(map, kingBuckets))
      return NetError::BadBucketMap;
  }
  const size_t expected = networkFileSize(int(hidden), int(buckets), int(kingBuckets));
  // After this the payload reads below need no bounds checks of their own.
  if (size != expected) return size < expected ? NetError::Truncated : NetError::TooLong;
  const uint64_t stored = readU64(data + size - 8);
  if (fnv1a64(data, size - 8) != stored) return NetError::BadChecksum;

  Network net{int(hidden), int(buckets), int(kingBuckets)};
  if (map) std::memcpy(net.kingBucket, map, sizeof net.kingBucket);
  const uint8_t* p = data + header;
  readI16s(p, net.featureWeights, (firstLayerRows(net.kingBuckets) - 1) * hidden);
  readI16s(p, net.featureBias, hidden);
  readI16s(p, net.outputWeights, size_t(buckets) * 2 * hidden);
  for (uint32_t b = 0; b < buckets; ++b, p += 4) net.outputBias[b] = int32_t(readU32(p));
  for (size_t i = 0; i < size_t(buckets) * 2 * hidden; ++i)
    if (net.outputWeights[i] > NET_MAX_OUTPUT_WEIGHT || net.outputWeights[i] < -NET_MAX_OUTPUT_WEIGHT)
      return NetError::BadWeight;
  // The most negative int16 is one further away; the bound is symmetric.
  if (accumulatorBound(net) > 32767 || outputSumBound(net) > INT32_MAX) return NetError::Overflow;
  net.checksum = stored;
  // The heap block changes owner without moving, so the copied raw pointers stay valid. The id
  // travels along too.
  out = std::move(net);
  return NetError::Ok;
}

std::vector<uint8_t> writeNetwork(const Network& net) {
  std::vector<uint8_t> out(networkFileSize(net.hidden, net.buckets, net.kingBuckets));
  uint8_t* p = out.data();
  std::memcpy(p, NET_MAGIC, sizeof NET_MAGIC);
  p += sizeof NET_MAGIC;
  const uint32_t version = net.kingBuckets ? NET_VERSION_KING_BUCKETS : NET_VERSION_PLAIN;
  // The order must match the fixed offsets readNetwork uses, from the version at byte 4 to the
  // scale at byte 28.
  for (uint32_t v : {version, uint32_t(NET_INPUTS), uint32_t(net.hidden), uint32_t(net.buckets), uint32_t(NET_QA),
                     uint32_t(NET_QB), uint32_t(NET_SCALE)})
    p = putU32(p, v);
  if (net.kingBuckets) {
    p = putU32(p, uint32_t(net.kingBuckets));
    std::memcpy(p, net.kingBucket, sizeof net.kingBucket);
    p += sizeof net.kingBucket;
  }
  p = putI16s(p, net.featureWeights, (firstLayerRows(net.kingBuckets) - 1) * size_t(net.hidden));
  p = putI16s(p, net.featureBias, size_t(net.hidden));
  p = putI16s(p, net.outputWeights, size_t(net.buckets) * 2 * size_t(net.hidden));
  for (int b = 0; b < net.buckets; ++b) p = putU32(p, uint32_t(net.outputBias[b]));
  // Taken before the checksum is appended, so it covers exactly the bytes readNetwork hashes: all
  // but the last 8.
  const uint64_t sum = fnv1a64(out.data(), size_t(p - out.data()));
  // The inner call writes the low word first, the order readU64 expects.
  p = putU32(putU32(p, uint32_t(sum)), uint32_t(sum >> 32));
  return out;
}

}  // namespace tarq
