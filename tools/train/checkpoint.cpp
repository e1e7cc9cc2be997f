/*
 * Turns a TrainState into one checksummed byte image and back. Saving appends the fields in file
 * order to a buffer in memory and hands the finished image to writeFileAtomically. Loading reads
 * the whole file and checks magic, version, shape, exact length and checksum before it copies the
 * arrays, and it assigns the caller's state last, so a failed load leaves that untouched. The
 * offsets in loadCheckpoint mirror the put order in saveCheckpoint, so the two must change
 * together.
 */
#include "checkpoint.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "quantised.h"

namespace tarq::train {

namespace {

constexpr uint32_t VERSION_PLAIN = 1;
constexpr uint32_t VERSION_KING_BUCKETS = 2;
constexpr size_t HEADER_BYTES = 48;
// Shares the header word at byte 44 with the king bucket count: 4 factorised buckets are stored as
// 65536 + 4 = 65540.
constexpr uint32_t FACTORISED = 1u << 16;

template <class T>
void put(std::vector<uint8_t>& out, T v) {
  uint8_t b[sizeof(T)];
  std::memcpy(b, &v, sizeof(T));
  out.insert(out.end(), b, b + sizeof(T));
}

// Copies instead of casting the pointer because a field need not be aligned: with an odd parameter
// count the checksum starts at a multiple of 4 but not of 8.
template <class T>
T get(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}

void putFloats(std::vector<uint8_t>& out, const FloatVector& v) {
  const size_t at = out.size();
  out.resize(at + v.size() * 4);
  std::memcpy(out.data() + at, v.data(), v.size() * 4);
}

}  // namespace

TrainState makeTrainState(NetShape shape, uint64_t seed, float k) {
  TrainState s;
  s.net = makeNetwork(shape, seed);
  s.firstMoment.assign(shape.size(), 0.0f);
  s.secondMoment.assign(shape.size(), 0.0f);
  s.seed = seed;
  s.k = k;
  return s;
}

bool saveCheckpoint(const std::string& path, const TrainState& state, std::string& error) {
  std::vector<uint8_t> out{'T', 'Q', 'C', 'K'};
  out.reserve(HEADER_BYTES + 12 * state.net.params.size() + 8);
  const KingBuckets& kings = state.net.shape.kings;
  put<uint32_t>(out, kings.count ? VERSION_KING_BUCKETS : VERSION_PLAIN);
  put<uint32_t>(out, FEATURES);
  put<uint32_t>(out, uint32_t(state.net.shape.hidden));
  put<uint32_t>(out, uint32_t(state.net.shape.buckets));
  put<uint32_t>(out, state.epochsDone);
  put<uint64_t>(out, state.step);
  put<uint64_t>(out, state.seed);
  put<float>(out, state.k);
  put<uint32_t>(out, uint32_t(kings.count) | (state.net.shape.factorised ? FACTORISED : 0u));
  if (kings.count) out.insert(out.end(), kings.map, kings.map + 64);
  putFloats(out, state.net.params);
  putFloats(out, state.firstMoment);
  putFloats(out, state.secondMoment);
  // The hash is computed before put appends it, so it covers every byte but its own.
  put<uint64_t>(out, fnv1a64(out.data(), out.size()));
  return writeFileAtomically(path, out, error);
}

bool loadCheckpoint(const std::string& path, TrainState& state, std::string& error) {
  std::vector<uint8_t> bytes;
  NetShape largestShape{MAX_HIDDEN, 8};
  largestShape.kings.count = MAX_KING_BUCKETS;
  largestShape.factorised = true;
  const uint64_t largest = HEADER_BYTES + 64 + 12 * largestShape.size() + 8;
  if (!readWholeFile(path, bytes, error, largest)) return false;
  auto fail = [&](const std::string& why) {
    error = path + ": " + why;
    return false;
  };
  // Guarantees room for the fixed header and a checksum, which keeps the header reads below in
  // bounds.
  if (bytes.size() < HEADER_BYTES + 8 || std::memcmp(bytes.data(), "TQCK", 4) != 0)
    return fail("not a checkpoint file");
  const uint8_t* p = bytes.data();
  const uint32_t version = get<uint32_t>(p + 4);
  if (version != VERSION_PLAIN && version != VERSION_KING_BUCKETS)
    return fail("checkpoint version " + std::to_string(version));
  if (get<uint32_t>(p + 8) != FEATURES) return fail("checkpoint is not for 768 inputs");
  const uint32_t hidden = get<uint32_t>(p + 12), buckets = get<uint32_t>(p + 16);
  // Checked while still unsigned, so a huge value cannot turn negative in the casts to int, and
  // before the shape is used for any size.
  if (hidden == 0 || hidden % 32 || hidden > uint32_t(MAX_HIDDEN) || buckets < 1 || buckets > 8)
    return fail("checkpoint shape " + std::to_string(hidden) + "x" + std::to_string(buckets));
  NetShape shape{int(hidden), int(buckets)};
  size_t header = HEADER_BYTES;
  if (version == VERSION_KING_BUCKETS) {
    // Only the flag bit is masked off; any other high bit stays in count and fails the range test
    // below.
    const uint32_t field = get<uint32_t>(p + 44), count = field & ~FACTORISED;
    header += 64;
    if (count < 1 || count > uint32_t(MAX_KING_BUCKETS) || bytes.size() < header + 8)
      return fail("checkpoint has " + std::to_string(count) + " king buckets");
    shape.kings.count = int(count);
    shape.factorised = (field & FACTORISED) != 0;
    std::memcpy(shape.kings.map, p + HEADER_BYTES, 64);
    if (const std::string problem = kingBucketProblem(shape.kings); !problem.empty()) return fail(problem);
  }
  const size_t n = shape.size();
  // Equality, not a minimum; it also keeps the three readFloats calls, 4 * n bytes each, inside
  // the buffer.
  if (bytes.size() != header + 12 * n + 8)
    return fail("checkpoint is " + std::to_string(bytes.size()) + " bytes, " +
                std::to_string(header + 12 * n + 8) + " expected");
  if (fnv1a64(p, bytes.size() - 8) != get<uint64_t>(p + bytes.size() - 8)) return fail("checkpoint checksum mismatch");

  TrainState s;
  s.net.shape = shape;
  s.epochsDone = get<uint32_t>(p + 20);
  s.step = get<uint64_t>(p + 24);
  s.seed = get<uint64_t>(p + 32);
  s.k = get<float>(p + 40);
  auto readFloats = [&](FloatVector& v, size_t at) {
    v.resize(n);
    std::memcpy(v.data(), p + at, n * 4);
  };
  readFloats(s.net.params, header);
  readFloats(s.firstMoment, header + 4 * n);
  readFloats(s.secondMoment, header + 8 * n);
  refreshCombined(s.net);
  state = std::move(s);
  return true;
}

// Looks at the magic alone, so true does not promise that loadCheckpoint accepts the file. A file
// that cannot be opened or is too short gives false without a message.
bool isCheckpointFile(const std::string& path) {
  std::string unused;
  const File f = openRegularFile(path, unused);
  if (!f) return false;
  char magic[4] = {};
  return std::fread(magic, 1, 4, f.get()) == 4 && std::memcmp(magic, "TQCK", 4) == 0;
}

}  // namespace tarq::train
