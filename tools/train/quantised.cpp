/*
 * Turns a trained float net into the integer net, carries it to and from its file, and evaluates
 * positions in integers. On the way out a net passes through quantise, then serialiseNet, which
 * appends a checksum, then writeNetFile. On the way in readNetFile loads the bytes and parseNet
 * checks them before handing over a net. evaluateQuantised relies on the weight limits that
 * quantise imposes and parseNet verifies.
 */
#include "quantised.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace tarq::train {

namespace {

constexpr uint32_t VERSION_PLAIN = 1;
constexpr uint32_t VERSION_KING_BUCKETS = 2;
constexpr size_t HEADER_BYTES = 32;
constexpr size_t BUCKET_HEADER_BYTES = 4 + 64;

// Clipping comes first, so the result stays within 505 for feature weights (1.98 * 255 = 504.9)
// and 126 for output weights, well inside int16.
int16_t roundClipped(float w, float limit, int scale) {
  const float c = std::clamp(w, -limit, limit);
  return int16_t(std::lround(c * float(scale)));
}

void putU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void putI16(std::vector<uint8_t>& out, int16_t v) {
  const uint16_t u = uint16_t(v);
  out.push_back(uint8_t(u));
  out.push_back(uint8_t(u >> 8));
}

uint32_t getU32(const uint8_t* p) {
  // Each byte is widened to unsigned before its shift; as an int, a top byte of 128 or more would
  // reach the sign bit.
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
int16_t getI16(const uint8_t* p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }
uint64_t getU64(const uint8_t* p) { return uint64_t(getU32(p)) | uint64_t(getU32(p + 4)) << 32; }

}  // namespace

QuantNet quantise(const FloatNet& net) {
  QuantNet q;
  q.shape = net.shape;
  q.shape.factorised = false;  // the shared block is folded into every bucket
  const size_t h = size_t(net.shape.hidden), b = size_t(net.shape.buckets);
  q.featureWeights.resize(size_t(net.shape.inputs()) * h);
  q.featureBias.resize(h);
  q.outputWeights.resize(2 * h * b);
  q.outputBias.resize(b);
  // For a plain net this points at the feature biases and is not read.
  const float* shared = net.featureWeights() + size_t(net.shape.inputs()) * h;
  const size_t block = size_t(FEATURES) * h;
  // The sum is clipped, not its two parts, since the sum is what gets stored. The index wraps
  // after 768 rows: with H = 32 a block is 24576 weights, so weight 24581, in bucket 1, takes
  // shared weight 5.
  for (size_t i = 0; i < q.featureWeights.size(); ++i)
    q.featureWeights[i] = roundClipped(net.featureWeights()[i] + (net.shape.factorised ? shared[i % block] : 0.0f),
                                       FEATURE_WEIGHT_LIMIT, QA);
  for (size_t i = 0; i < h; ++i) q.featureBias[i] = roundClipped(net.featureBias()[i], FEATURE_WEIGHT_LIMIT, QA);
  for (size_t i = 0; i < q.outputWeights.size(); ++i)
    q.outputWeights[i] = roundClipped(net.outputWeights()[i], OUTPUT_WEIGHT_LIMIT, QB);
  // Far beyond any useful bias, yet no integer overflow when the engine adds
  // it to the output sum.
  const double biasLimit = 1 << 24;
  // In units of 1/(QA*QB) a bias of 0.5 becomes 0.5 * 16320 = 8160.
  for (size_t i = 0; i < b; ++i)
    q.outputBias[i] = int32_t(std::llround(std::clamp(double(net.outputBias()[i]) * QA * QB, -biasLimit, biasLimit)));
  return q;
}

// A net from quantise is never factorised, so combined can stay empty here and inputRows reads
// params. What clipping and rounding took away does not come back.
FloatNet dequantise(const QuantNet& q) {
  FloatNet net;
  net.shape = q.shape;
  net.params.assign(q.shape.size(), 0.0f);
  for (size_t i = 0; i < q.featureWeights.size(); ++i) net.featureWeights()[i] = float(q.featureWeights[i]) / QA;
  for (size_t i = 0; i < q.featureBias.size(); ++i) net.featureBias()[i] = float(q.featureBias[i]) / QA;
  for (size_t i = 0; i < q.outputWeights.size(); ++i) net.outputWeights()[i] = float(q.outputWeights[i]) / QB;
  for (size_t i = 0; i < q.outputBias.size(); ++i) net.outputBias()[i] = float(double(q.outputBias[i]) / (QA * QB));
  return net;
}

int evaluateQuantised(const QuantNet& net, const Record& r) {
  const int h = net.shape.hidden;
  Sample s;
  decodeFor(net.shape, r, s);
  std::vector<int32_t> acc(2 * size_t(h));
  for (int side = 0; side < 2; ++side) {
    const uint16_t* features = side == 0 ? s.us : s.them;
    int32_t* a = acc.data() + side * h;
    for (int j = 0; j < h; ++j) a[j] = net.featureBias[size_t(j)];
    for (int k = 0; k < s.count; ++k)
      for (int j = 0; j < h; ++j) a[j] += net.featureWeights[size_t(features[k]) * size_t(h) + size_t(j)];
  }
  // Modulo 2^32, as the engine sums it; the limits keep each product exact.
  const int16_t* w = net.outputWeights.data() + size_t(s.bucket) * 2 * size_t(h);
  // A product is at most 255 * 255 * 126 = 8193150, which fits int32, but 2048 of them (H = 1024)
  // can pass 2^32. Unsigned addition wraps by definition, where signed overflow would be
  // undefined.
  uint32_t sum = 0;
  for (int j = 0; j < 2 * h; ++j) {
    const int32_t c = std::clamp(acc[size_t(j)], 0, QA);
    sum += uint32_t(c * c * int32_t(w[j]));
  }
  // The sum is in units of 1/(QA*QA*QB), so dividing by QA brings it to the bias's unit. The cast
  // to int32 has to come before the division, or a negative sum would count as a large positive
  // one. This division and the next truncate toward zero.
  const int64_t raw = int64_t(int32_t(sum) / QA) + net.outputBias[size_t(s.bucket)];
  // Multiplying first keeps the fraction: raw 8160 gives 8160 * 400 / 16320 = 200. The product can
  // exceed int32, hence the 64-bit raw.
  return int(raw * OUTPUT_SCALE / (QA * QB));
}

// The XOR comes before the multiplication, as FNV-1a requires, and the product wraps modulo 2^64.
// Empty input returns the starting value.
uint64_t fnv1a64(const uint8_t* data, size_t size) {
  uint64_t h = 14695981039346656037ull;
  for (size_t i = 0; i < size; ++i) {
    h ^= data[i];
    h *= 1099511628211ull;
  }
  return h;
}

// The arrays are written at whatever length they have, so they must agree with the shape, or
// parseNet will reject the file by its size.
std::vector<uint8_t> serialiseNet(const QuantNet& net) {
  std::vector<uint8_t> out{'T', 'Q', 'N', 'N'};
  const KingBuckets& kings = net.shape.kings;
  for (uint32_t v : {kings.count ? VERSION_KING_BUCKETS : VERSION_PLAIN, uint32_t(FEATURES),
                     uint32_t(net.shape.hidden), uint32_t(net.shape.buckets), uint32_t(QA), uint32_t(QB),
                     uint32_t(OUTPUT_SCALE)})
    putU32(out, v);
  if (kings.count) {
    putU32(out, uint32_t(kings.count));
    out.insert(out.end(), kings.map, kings.map + 64);
  }
  for (int16_t v : net.featureWeights) putI16(out, v);
  for (int16_t v : net.featureBias) putI16(out, v);
  for (int16_t v : net.outputWeights) putI16(out, v);
  for (int32_t v : net.outputBias) putU32(out, uint32_t(v));
  // Taken before the checksum is appended, so it covers the header and the bucket map as well as
  // the weights.
  const uint64_t sum = fnv1a64(out.data(), out.size());
  putU32(out, uint32_t(sum));
  putU32(out, uint32_t(sum >> 32));
  return out;
}

// The checks are ordered so that each makes the reads after it valid. The error string must be
// empty on entry, because a leftover message counts as a failed header check. On failure out is
// left untouched.
bool parseNet(const uint8_t* data, size_t size, QuantNet& out, std::string& error) {
  if (size < HEADER_BYTES + 8) {
    error = "net file too short (" + std::to_string(size) + " bytes)";
    return false;
  }
  if (std::memcmp(data, "TQNN", 4) != 0) {
    error = "not a net file (bad magic)";
    return false;
  }
  const uint32_t version = getU32(data + 4), inputs = getU32(data + 8), hidden = getU32(data + 12),
                 buckets = getU32(data + 16), qa = getU32(data + 20), qb = getU32(data + 24),
                 scale = getU32(data + 28);
  // The first mismatch supplies the message. Bounding hidden and buckets here also keeps the int
  // conversions and the size arithmetic below from overflowing.
  if (version != VERSION_PLAIN && version != VERSION_KING_BUCKETS)
    error = "net file version " + std::to_string(version) + " (this trainer knows 1 and 2)";
  else if (inputs != FEATURES) error = "net file has " + std::to_string(inputs) + " inputs (768 expected)";
  else if (hidden == 0 || hidden % 32 || hidden > uint32_t(MAX_HIDDEN))
    error = "net file hidden size " + std::to_string(hidden) + " (a multiple of 32 up to " +
            std::to_string(MAX_HIDDEN) + " expected)";
  else if (buckets < 1 || buckets > 8) error = "net file has " + std::to_string(buckets) + " output buckets (1-8)";
  else if (qa != QA || qb != QB || scale != OUTPUT_SCALE)
    error = "net file quantisation " + std::to_string(qa) + "/" + std::to_string(qb) + "/" + std::to_string(scale) +
            " (255/64/400 expected)";
  if (!error.empty()) return false;

  NetShape shape{int(hidden), int(buckets)};
  size_t header = HEADER_BYTES;
  if (version == VERSION_KING_BUCKETS) {
    header += BUCKET_HEADER_BYTES;
    if (size < header + 8) {
      error = "net file too short (" + std::to_string(size) + " bytes)";
      return false;
    }
    const uint32_t count = getU32(data + HEADER_BYTES);
    // A count of 0 becomes -1 too: kingBucketProblem accepts 0 as a net without king buckets,
    // which a version 2 file may not claim to be.
    shape.kings.count = count >= 1 && count <= uint32_t(MAX_KING_BUCKETS) ? int(count) : -1;
    std::memcpy(shape.kings.map, data + HEADER_BYTES + 4, 64);
    error = shape.kings.count < 0 ? "net file has " + std::to_string(count) + " king buckets (1-" +
                                        std::to_string(MAX_KING_BUCKETS) + ")"
                                  : kingBucketProblem(shape.kings);
    if (!error.empty()) return false;
  }
  const size_t h = hidden, b = buckets, rows = size_t(shape.inputs());
  // For a plain net with H = 32 and B = 1 this is 2 * (24576 + 32 + 64) + 4 = 49348 bytes, so the
  // file must have exactly 49388. The exact match also refuses trailing bytes.
  const size_t payload = 2 * (rows * h + h + 2 * h * b) + 4 * b;
  if (size != header + payload + 8) {
    error = "net file is " + std::to_string(size) + " bytes; a " + std::to_string(hidden) + "x" +
            std::to_string(buckets) + " net is " + std::to_string(header + payload + 8);
    return false;
  }
  if (fnv1a64(data, header + payload) != getU64(data + header + payload)) {
    error = "net file checksum mismatch";
    return false;
  }
  QuantNet q;
  q.shape = shape;
  const uint8_t* p = data + header;
  // Each call moves p on, so the calls must follow the order of the arrays in the file.
  auto readI16 = [&](std::vector<int16_t>& v, size_t n) {
    v.resize(n);
    for (size_t i = 0; i < n; ++i, p += 2) v[i] = getI16(p);
  };
  readI16(q.featureWeights, rows * h);
  readI16(q.featureBias, h);
  readI16(q.outputWeights, 2 * h * b);
  q.outputBias.resize(b);
  for (size_t i = 0; i < b; ++i, p += 4) q.outputBias[i] = int32_t(getU32(p));
  // A matching checksum shows that the bytes are as written, not that the weights keep the limits
  // the integer sums depend on.
  auto within = [](const std::vector<int16_t>& v, int limit) {
    return std::all_of(v.begin(), v.end(), [limit](int16_t x) { return x >= -limit && x <= limit; });
  };
  if (!within(q.featureWeights, MAX_FEATURE_WEIGHT) || !within(q.featureBias, MAX_FEATURE_WEIGHT) ||
      !within(q.outputWeights, MAX_OUTPUT_WEIGHT)) {
    error = "net file has weights outside the quantisation limits (+-505 feature, +-126 output)";
    return false;
  }
  out = std::move(q);
  return true;
}

bool writeNetFile(const std::string& path, const QuantNet& net, std::string& error) {
  return writeFileAtomically(path, serialiseNet(net), error);
}

bool readNetFile(const std::string& path, QuantNet& out, std::string& error) {
  std::vector<uint8_t> bytes;
  // The largest net the engine loads (32 king buckets of 1024) is 50 MB.
  if (!readWholeFile(path, bytes, error, uint64_t(64) << 20)) return false;
  // parseNet does not know the path, so it is put in front of the message here.
  if (!parseNet(bytes.data(), bytes.size(), out, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

}  // namespace tarq::train

