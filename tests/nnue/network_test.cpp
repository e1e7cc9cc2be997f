// The network file: what is read back, what is refused and why, the
// EvalFile loading around it, and the output formula on a net small enough
// to work out by hand.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "board/makemove.h"
#include "nnue/evaluate.h"
#include "nnue_fixture.h"

namespace tarq::test {
namespace {

// Writes the value low byte first, whatever the byte order of the host, over four bytes that must
// already exist: the vector is not grown. For example 769 (0x0301) is stored as 01 03 00 00.
void putU32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) f[at + i] = uint8_t(v >> (8 * i));
}
// Rewrites the checksum so that only the intended fault remains.
void reseal(std::vector<uint8_t>& f) {
  // The checksum covers everything before the last 8 bytes, so it must be computed after the final
  // change to the contents. It is stored low half first, which together with putU32 makes it one
  // little-endian 64-bit number.
  const uint64_t sum = fnv1a64(f.data(), f.size() - 8);
  putU32(f, f.size() - 8, uint32_t(sum));
  putU32(f, f.size() - 4, uint32_t(sum >> 32));
}

// Version 1 without king buckets, version 2 with any number of them.
TEST(NetworkFile, WritesAndReadsBack) {
  struct Case {
    int hidden, buckets, kingBuckets;
  } const cases[] = {
      {32, 1, 0}, {256, 8, 0}, {NET_MAX_HIDDEN, 3, 0}, {64, 2, 1}, {64, 8, 4}, {32, 1, NET_MAX_KING_BUCKETS},
  };
  for (const Case& c : cases) {
    const std::string where = std::to_string(c.hidden) + "/" + std::to_string(c.buckets) + "/" + std::to_string(c.kingBuckets);
    // The seed is derived from the shape, so the cases get different weights as well as different
    // sizes.
    const Network net = randomNetwork(c.hidden, c.buckets, uint64_t(c.hidden + c.buckets + c.kingBuckets), c.kingBuckets);
    const std::vector<uint8_t> image = writeNetwork(net);
    ASSERT_EQ(image.size(), networkFileSize(c.hidden, c.buckets, c.kingBuckets)) << where;
    // Byte 4 is the low byte of the little-endian version field, enough to tell the two versions
    // apart.
    EXPECT_EQ(image[4], c.kingBuckets ? NET_VERSION_KING_BUCKETS : NET_VERSION_PLAIN) << where;
    Network back;
    ASSERT_EQ(readNetwork(image.data(), image.size(), back), NetError::Ok) << where;
    EXPECT_EQ(back.hidden, c.hidden);
    EXPECT_EQ(back.buckets, c.buckets);
    EXPECT_EQ(back.kingBuckets, c.kingBuckets);
    EXPECT_EQ(std::memcmp(back.kingBucket, net.kingBucket, 64), 0) << where;
    // A net without king buckets still has one block of feature weights, so 0 and 1 both count as
    // one block here.
    const size_t blocks = size_t(c.kingBuckets > 1 ? c.kingBuckets : 1);
    // The comparisons are in bytes: feature weights, feature biases and output weights take 2
    // bytes each, output biases 4. Each output bucket has 2 * hidden weights, one half for the
    // side to move and one for the other side.
    EXPECT_EQ(std::memcmp(back.featureWeights, net.featureWeights, blocks * NET_INPUTS * c.hidden * 2), 0) << where;
    EXPECT_EQ(std::memcmp(back.featureBias, net.featureBias, size_t(c.hidden) * 2), 0) << where;
    EXPECT_EQ(std::memcmp(back.outputWeights, net.outputWeights, size_t(c.buckets) * 2 * c.hidden * 2), 0) << where;
    EXPECT_EQ(std::memcmp(back.outputBias, net.outputBias, size_t(c.buckets) * 4), 0) << where;
    // A network that was read must have its rows on 64-byte boundaries, like one built in memory,
    // because the vector kernels work on these arrays directly.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(back.featureWeights) % 64, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(back.featureBias) % 64, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(back.outputWeights) % 64, 0u);
    // Writing the network again must reproduce the whole image, so header fields and checksum are
    // covered too, beyond the arrays compared above.
    EXPECT_EQ(writeNetwork(back), image) << where;
  }
}

TEST(NetworkFile, RefusesBadFiles) {
  const std::vector<uint8_t> good = writeNetwork(randomNetwork(32, 2, 9));
  // Four king buckets of two ranks each.
  Network bucketed = randomNetwork(32, 2, 10, 4);
  // The version 2 cases depend on this layout, squares 0-15 in bucket 0 up to 48-63 in bucket 3.
  // With a count of 5, bucket 4 has no square; with a count of 3, the last two ranks point beyond
  // the count. Setting entry 1 alone makes it differ from its mirror square 6.
  ASSERT_EQ(bucketed.kingBucket[0], 0);
  ASSERT_EQ(bucketed.kingBucket[16], 1);
  ASSERT_EQ(bucketed.kingBucket[63], 3);
  const std::vector<uint8_t> good2 = writeNetwork(bucketed);
  // Header fields by offset.
  constexpr size_t VERSION = 4, INPUTS = 8, HIDDEN = 12, BUCKETS = 16, QA = 20, QB = 24, SCALE = 28;
  // Version 2 puts a 4-byte bucket count and a 64-byte map, one byte per square, between the
  // header and the feature weights. The weights therefore start at MAP + 64.
  constexpr size_t KING_BUCKETS = NET_HEADER_BYTES, MAP = NET_HEADER_BYTES + 4;
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> spoil;
    NetError expected;
    bool kingBucketed = false;  // spoils the version 2 file instead
  };
  // Cases that do not reseal also fix the order of the checks: magic, header fields, bucket map
  // and length are reported ahead of the checksum, which no longer matches in these files either.
  // A larger hidden size makes the expected file longer, hence Truncated, while fewer buckets make
  // it shorter, hence TooLong. The map entries 59 and 60, like 0 and 7, are changed as mirror
  // pairs so that symmetry holds and only the range check or the checksum can object.
  const Case cases[] = {
      {"empty", [](auto& f) { f.clear(); }, NetError::Empty},
      {"text", [](auto& f) { f.assign({'h', 'e', 'l', 'l', 'o', '\n'}); }, NetError::BadMagic},
      {"three bytes of magic", [](auto& f) { f.resize(3); }, NetError::BadMagic},
      {"bad magic", [](auto& f) { f[3] = 'X'; }, NetError::BadMagic},
      {"header only", [](auto& f) { f.resize(NET_HEADER_BYTES); }, NetError::Truncated},
      {"half a header", [](auto& f) { f.resize(NET_HEADER_BYTES / 2); }, NetError::Truncated},
      {"one byte short", [](auto& f) { f.pop_back(); }, NetError::Truncated},
      {"one byte more", [](auto& f) { f.push_back(0); }, NetError::TooLong},
      {"version 0", [](auto& f) { putU32(f, VERSION, 0); }, NetError::BadVersion},
      {"version 3", [](auto& f) { putU32(f, VERSION, 3); }, NetError::BadVersion},
      {"version 1 read as 2", [](auto& f) { putU32(f, VERSION, 2); }, NetError::BadBucketMap},
      {"769 inputs", [](auto& f) { putU32(f, INPUTS, 769); }, NetError::BadHeader},
      {"hidden 0", [](auto& f) { putU32(f, HIDDEN, 0); }, NetError::BadHeader},
      {"hidden 48", [](auto& f) { putU32(f, HIDDEN, 48); }, NetError::BadHeader},
      {"hidden too large", [](auto& f) { putU32(f, HIDDEN, NET_MAX_HIDDEN + 32); }, NetError::BadHeader},
      {"hidden of another size", [](auto& f) { putU32(f, HIDDEN, 64); }, NetError::Truncated},
      {"no buckets", [](auto& f) { putU32(f, BUCKETS, 0); }, NetError::BadHeader},
      {"nine buckets", [](auto& f) { putU32(f, BUCKETS, 9); }, NetError::BadHeader},
      {"one bucket fewer", [](auto& f) { putU32(f, BUCKETS, 1); }, NetError::TooLong},
      {"QA 256", [](auto& f) { putU32(f, QA, 256); }, NetError::BadHeader},
      {"QB 128", [](auto& f) { putU32(f, QB, 128); }, NetError::BadHeader},
      {"scale 0", [](auto& f) { putU32(f, SCALE, 0); }, NetError::BadHeader},
      {"payload bit", [](auto& f) { f[NET_HEADER_BYTES + 1000] ^= 4; }, NetError::BadChecksum},
      {"last bias bit", [](auto& f) { f[f.size() - 9] ^= 0x80; }, NetError::BadChecksum},
      {"checksum bit", [](auto& f) { f[f.size() - 1] ^= 1; }, NetError::BadChecksum},
      {"output weight 129",
       [](auto& f) {
         // Output weights follow NET_INPUTS rows of 32 feature weights and one row of 32 biases,
         // all 2 bytes wide. This is weight 5 of bucket 0; 129 fits in the low byte, so the high
         // byte is 0.
         const size_t at = NET_HEADER_BYTES + 2 * (size_t(NET_INPUTS + 1) * 32 + 5);
         f[at] = 129, f[at + 1] = 0;
         reseal(f);
       },
       NetError::BadWeight},
      {"output weight -129",
       [](auto& f) {
         // The very last output weight, number 2 * 2 * 32 - 1 = 127, so a check that stops early
         // would miss it. In two's complement -129 is 0xFF7F, stored as 7F FF.
         const size_t at = NET_HEADER_BYTES + 2 * (size_t(NET_INPUTS + 1) * 32 + 2 * 2 * 32 - 1);
         f[at] = uint8_t(-129 & 0xFF), f[at + 1] = 0xFF;
         reseal(f);
       },
       NetError::BadWeight},
      // Version 2.
      {"version 2 read as 1", [](auto& f) { putU32(f, VERSION, 1); }, NetError::TooLong, true},
      {"half a bucket header", [](auto& f) { f.resize(NET_HEADER_BYTES + 30); }, NetError::Truncated, true},
      {"no king buckets", [](auto& f) { putU32(f, KING_BUCKETS, 0); }, NetError::BadBucketMap, true},
      {"too many king buckets", [](auto& f) { putU32(f, KING_BUCKETS, NET_MAX_KING_BUCKETS + 1); }, NetError::BadBucketMap, true},
      {"a bucket never used", [](auto& f) { putU32(f, KING_BUCKETS, 5); }, NetError::BadBucketMap, true},
      {"a square beyond the count", [](auto& f) { putU32(f, KING_BUCKETS, 3); }, NetError::BadBucketMap, true},
      {"map not mirrored", [](auto& f) { f[MAP + 1] = 1; }, NetError::BadBucketMap, true},
      {"map entry 255", [](auto& f) { f[MAP + 60] = f[MAP + 59] = 255; }, NetError::BadBucketMap, true},
      {"map changed, still valid", [](auto& f) { f[MAP + 0] = f[MAP + 7] = 1; }, NetError::BadChecksum, true},
      {"one block short", [](auto& f) { f.resize(f.size() - 2 * 768 * 32); }, NetError::Truncated, true},
      {"last king block bit", [](auto& f) { f[MAP + 64 + 4 * 768 * 64 - 1] ^= 1; }, NetError::BadChecksum, true},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so that faults do not add up.
    std::vector<uint8_t> f = c.kingBucketed ? good2 : good;
    c.spoil(f);
    // The target holds a valid network of another shape before the read. Its id and one weight are
    // compared afterwards, which would expose a reader that fills the target before it has
    // finished checking.
    Network kept = randomNetwork(32, 1, 1);
    const uint32_t id = kept.id;
    const int16_t w = kept.featureWeights[7];
    EXPECT_EQ(readNetwork(f.data(), f.size(), kept), c.expected) << c.name << ": " << netErrorText(c.expected);
    EXPECT_EQ(kept.id, id) << c.name << ": a refused file must leave the network alone";
    EXPECT_EQ(kept.featureWeights[7], w) << c.name;
  }
  // The limit itself is allowed.
  std::vector<uint8_t> f = good;
  // The first two output weights get the negative and the positive limit. The 0xFF high byte
  // extends the sign of the negative one.
  const size_t at = NET_HEADER_BYTES + 2 * (size_t(NET_INPUTS + 1) * 32);
  f[at] = uint8_t(-NET_MAX_OUTPUT_WEIGHT & 0xFF), f[at + 1] = 0xFF;
  f[at + 2] = NET_MAX_OUTPUT_WEIGHT, f[at + 3] = 0;
  reseal(f);
  Network net;
  EXPECT_EQ(readNetwork(f.data(), f.size(), net), NetError::Ok);
}

// The range proof: the worst accumulator over any 32 rows of a block and
// the worst output sum decide, at their limits and one step beyond.
TEST(NetworkFile, RefusesWeightsThatCouldOverflow) {
  struct Case {
    const char* name;
    int hidden, kingBuckets;
    std::function<void(Network&)> set;
    NetError expected;
  };
  // Gives each feature weight in all blocks, and each bias, the same value. With 505 the worst
  // accumulator is 32 * 505 + 505 = 16665, well inside int16.
  const auto fill = [](Network& n, int value) {
    const size_t blocks = size_t(n.kingBuckets > 1 ? n.kingBuckets : 1);
    std::fill(n.featureWeights, n.featureWeights + blocks * NET_INPUTS * size_t(n.hidden), int16_t(value));
    std::fill(n.featureBias, n.featureBias + n.hidden, int16_t(value));
  };
  // Unit 5 of block `block`: `rows` rows of `value`, the others 0.
  const auto column = [](Network& n, int block, int rows, int value) {
    // All rows of the block are written, the rest with 0, so that random weights left in unit 5
    // cannot add to the worst sum. With 768 rows of 1000 only the 32 largest count: 32000 + 767 =
    // 32767 still fits, and a bias of 768 is one too many.
    for (int i = 0; i < NET_INPUTS; ++i)
      const_cast<int16_t*>(n.featureRow(block, i))[5] = int16_t(i < rows ? value : 0);
  };
  // An accumulator takes its rows from a single block, so 20 rows of 1000 in each of two blocks
  // reach 20000 and not 40000. The output bound assumes every unit saturated at 255: -17 is
  // refused although the feature weights are all 0 there. For 1024 units, 2 * 1024 * 255 * 255 *
  // 16 = 2130739200 stays below 2^31, and a weight of 17 passes it.
  const Case cases[] = {
      {"the trainer's limit everywhere", 32, 0, [&](Network& n) { fill(n, 505); }, NetError::Ok},
      {"the trainer's limit, negative", 64, 4, [&](Network& n) { fill(n, -505); }, NetError::Ok},
      {"32 rows of 1000 fit", 32, 0, [&](Network& n) { column(n, 0, 768, 1000); n.featureBias[5] = 767; }, NetError::Ok},
      {"one more in the bias", 32, 0, [&](Network& n) { column(n, 0, 768, 1000); n.featureBias[5] = 768; },
       NetError::Overflow},
      {"32 rows of -1100 in the last block", 32, 3, [&](Network& n) { column(n, 2, 32, -1100); }, NetError::Overflow},
      {"large rows spread over blocks", 32, 3,
       [&](Network& n) {
         column(n, 0, 20, 1000);
         column(n, 1, 20, 1000);
       },
       NetError::Ok},
      {"output sum at its limit", NET_MAX_HIDDEN, 0,
       [](Network& n) { std::fill(n.outputWeights, n.outputWeights + 2 * NET_MAX_HIDDEN, int16_t(16)); }, NetError::Ok},
      {"output sum beyond", NET_MAX_HIDDEN, 0,
       [](Network& n) { std::fill(n.outputWeights, n.outputWeights + 2 * NET_MAX_HIDDEN, int16_t(-17)); },
       NetError::Overflow},
  };
  for (const Case& c : cases) {
    Network net = randomNetwork(c.hidden, 1, 3, c.kingBuckets);
    // Keeps the two bounds apart. The widest nets get zero feature weights so that only the output
    // sum can be refused; the others get zero output weights so that only the accumulator can. One
    // output bucket means 2 * hidden weights are all of them.
    if (c.hidden == NET_MAX_HIDDEN) fill(net, 0);
    else std::fill(net.outputWeights, net.outputWeights + 2 * c.hidden, int16_t(0));
    c.set(net);
    // The writer does not refuse such weights and seals them with a matching checksum, so the
    // reader's range check is what decides.
    const std::vector<uint8_t> image = writeNetwork(net);
    Network back;
    EXPECT_EQ(readNetwork(image.data(), image.size(), back), c.expected)
        << c.name << ": accumulator bound " << accumulatorBound(net) << ", output bound " << outputSumBound(net);
  }
  // The network shipped in the executable has to pass the same proof, so its accumulators cannot
  // wrap in int16 with up to 32 pieces on the board.
  Network builtin;
  ASSERT_EQ(readNetwork(builtinNetworkData(), builtinNetworkSize(), builtin), NetError::Ok);
  EXPECT_LE(accumulatorBound(builtin), 32767);
}

// The executable carries the repository's net file byte for byte.
TEST(NetworkFile, BuiltinNetworkIsTheNetFile) {
  Network net;
  ASSERT_EQ(readNetwork(builtinNetworkData(), builtinNetworkSize(), net), NetError::Ok);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(builtinNetworkData()) % 64, 0u);
  std::ifstream in(TARQ_SOURCE_DIR "/src/nnue/nets/default.tqnn", std::ios::binary);
  ASSERT_TRUE(in) << "cannot read the net file";
  // The braces still select the iterator-range constructor, since stream iterators do not convert
  // to uint8_t.
  const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Must stop the test on a mismatch, because the comparison below reads this many bytes from both
  // sides.
  ASSERT_EQ(file.size(), builtinNetworkSize());
  EXPECT_EQ(std::memcmp(file.data(), builtinNetworkData(), file.size()), 0);
}

// EvalFile: a file that cannot be used leaves the network in use in place.
TEST(NetworkFile, LoadingKeepsTheNetworkOnFailure) {
  initTablesOnce();
  initNetwork();
  ASSERT_NE(ActiveNetwork, nullptr);
  const std::filesystem::path dir = std::filesystem::temp_directory_path();
  // The seed and a stack address make it unlikely that test processes running at the same time
  // share file names in the common temporary directory.
  const std::string tag = std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                          std::to_string(reinterpret_cast<uintptr_t>(&dir));
  const std::string goodPath = (dir / ("tarq-net-good-" + tag + ".tqnn")).string();
  const std::string badPath = (dir / ("tarq-net-bad-" + tag + ".tqnn")).string();
  const std::string bucketedPath = (dir / ("tarq-net-bucketed-" + tag + ".tqnn")).string();
  const std::vector<uint8_t> image = writeNetwork(randomNetwork(64, 2, 4));
  const std::vector<uint8_t> bucketed = writeNetwork(randomNetwork(64, 2, 4, 2));
  {
    // Each stream is a temporary that is closed at the end of its statement, so the files are
    // complete on disk before the first load. The bad file is the first 100 bytes of the good one.
    std::ofstream(goodPath, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    std::ofstream(badPath, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), 100);
    std::ofstream(bucketedPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(bucketed.data()), std::streamsize(bucketed.size()));
  }
  // The checksum is kept by value, as the active network is about to be replaced. It identifies
  // the built-in network later on without relying on a pointer.
  const uint64_t builtin = ActiveNetwork->checksum;

  ASSERT_TRUE(loadNetwork(goodPath.c_str()));
  const Network* loaded = ActiveNetwork;
  EXPECT_EQ(loaded->hidden, 64);
  EXPECT_NE(loaded->checksum, builtin);
  ASSERT_TRUE(loadNetwork(bucketedPath.c_str()));
  EXPECT_EQ(ActiveNetwork->kingBuckets, 2);
  // Loading the good file again replaces the bucketed network, so the earlier pointer is out of
  // date and is taken anew.
  ASSERT_TRUE(loadNetwork(goodPath.c_str()));
  loaded = ActiveNetwork;
  // A truncated file, a missing one and a directory. Comparing the pointer shows that the network
  // was not even exchanged for an equal copy.
  for (const std::string& path : {badPath, (dir / ("tarq-net-missing-" + tag)).string(), dir.string()}) {
    EXPECT_FALSE(loadNetwork(path.c_str())) << path;
    EXPECT_EQ(ActiveNetwork, loaded) << path;
  }
  // Trailing blanks from the option line are not part of the path.
  EXPECT_TRUE(loadNetwork((goodPath + "  ").c_str()));
  // The cast gives all three elements the type const char*; a bare nullptr would stop the list's
  // type from being deduced. This loop also leaves the built-in network active for tests that run
  // later.
  for (const char* builtinName : {"<empty>", "", static_cast<const char*>(nullptr)}) {
    EXPECT_TRUE(loadNetwork(builtinName));
    EXPECT_EQ(ActiveNetwork->checksum, builtin);
  }
  std::filesystem::remove(goodPath);
  std::filesystem::remove(badPath);
  std::filesystem::remove(bucketedPath);
}

// The expected values follow (pieces - 2) * buckets / 32, rounded down. With 8 buckets, 5 pieces
// give 24 / 32 = 0, 6 give 32 / 32 = 1 and 32 give 240 / 32 = 7, so the highest bucket is never
// exceeded. With 3 buckets the first step lies between 12 pieces (30 / 32) and 13 (33 / 32).
TEST(NetworkOutput, BucketsByPieceCount) {
  struct Case {
    int buckets, pieces, expected;
  } const cases[] = {
      {1, 2, 0}, {1, 32, 0}, {8, 2, 0}, {8, 5, 0}, {8, 6, 1}, {8, 17, 3}, {8, 32, 7}, {3, 32, 2}, {3, 12, 0}, {3, 13, 1},
  };
  for (const Case& c : cases) {
    Network net(32, c.buckets);
    // Sets the lowest squares, one per piece, as only the number of pieces matters. The shift
    // needs fewer than 64 pieces; the cases go up to 32.
    const Bitboard occupied = (Bitboard(1) << c.pieces) - 1;
    EXPECT_EQ(outputBucket(net, occupied), c.expected) << c.buckets << " buckets, " << c.pieces << " pieces";
  }
}

// White Ke1 Rh1, Black Ke8. Inputs (white's view / black's view):
//   white king e1  324 / 764     white rook h1  199 / 639     black king e8  764 / 324
// Neuron 0: bias 10, rows 324 -> 7, 199 -> 100, 639 -> 50, 764 -> -3
//   white's view 10 + 7 + 100 - 3 = 114, black's view 10 - 3 + 50 + 7 = 64
// Neuron 1: bias 300 in both views, clamped to 255. Neuron 2: bias -5 -> 0.
// Bucket 0 weights: us 3, 1, 9; them -2, 0, 9. Bucket 1 differs (no pieces
// count reaches it with three pieces and two buckets: (3 - 2) * 2 / 32 = 0).
//   White to move: 114^2*3 + 255^2 - 64^2*2 = 38988 + 65025 - 8192 = 95821
//   Black to move:  64^2*3 + 255^2 - 114^2*2 = 12288 + 65025 - 25992 = 51321
// value = (sum / 255 + bias) * 400 / 16320, each division toward zero.
TEST(NetworkOutput, HandComputedValues) {
  // The worked sums count every weight and bias not set below as 0, so they depend on a new
  // network starting out zeroed.
  Network net(32, 2);
  net.featureBias[0] = 10;
  net.featureBias[1] = 300;
  net.featureBias[2] = -5;
  // The weight of input i for neuron j is at i * 32 + j, so these four all belong to neuron 0.
  net.featureWeights[324 * 32] = 7;
  net.featureWeights[199 * 32] = 100;
  net.featureWeights[639 * 32] = 50;
  net.featureWeights[764 * 32] = -3;
  const int16_t us[3] = {3, 1, 9}, them[3] = {-2, 0, 9};
  for (int j = 0; j < 3; ++j) {
    net.outputWeights[j] = us[j];
    // Each bucket holds 32 weights for the side to move, then 32 for the other side, so bucket 1
    // starts at 64. Its weights of 100 would shift the result visibly if the wrong bucket were
    // picked.
    net.outputWeights[32 + j] = them[j];
    net.outputWeights[64 + j] = 100;  // bucket 1: never used here
  }
  struct Case {
    const char* fen;
    int32_t bias;
    int16_t firstWeight;
    Value expected;
  } const cases[] = {
      {"4k3/8/8/8/8/8/8/4K2R w - - 0 1", 5000, 3, 131},    // (375 + 5000) * 400 / 16320 = 131.7
      {"4k3/8/8/8/8/8/8/4K2R b - - 0 1", 5000, 3, 127},    // (201 + 5000) * 400 / 16320 = 127.5
      {"4k3/8/8/8/8/8/8/4K2R w - - 0 1", -5000, 3, -113},  // (375 - 5000) * 400 / 16320 = -113.4
      // us weight -3: sum = -38988 + 65025 - 8192 = 17845 -> 69; (69 - 100) * 400 / 16320 = -0.76
      {"4k3/8/8/8/8/8/8/4K2R w - - 0 1", -100, -3, 0},
  };
  for (const Case& c : cases) {
    // Only the output layer changes from case to case; the accumulators worked out above hold for
    // all of them.
    net.outputBias[0] = c.bias;
    net.outputWeights[0] = c.firstWeight;
    for (SimdLevel level : supportedLevels()) {
      // A new board for each level, so that a level computes its own accumulators and does not
      // pick up those kept by the level before.
      NetBoard nb(c.fen);
      EXPECT_EQ(evaluateNetwork(nb.board, net, netKernels(level)), c.expected) << c.fen << " " << simdLevelName(level);
    }
  }
  // A negative sum is divided toward zero too: -47180 / 255 = -185 (not -186).
  EXPECT_EQ(networkOutputValue(-47180, 0), -185 * 400 / 16320);
  // -185 * 400 = -74000, and -74000 / 16320 = -4.53 becomes -4; rounding down would give -5.
  EXPECT_EQ(networkOutputValue(-47180, 0), -4);
  // Values beyond the non-mate range are limited to it.
  EXPECT_EQ(networkOutputValue(0, 2000000000), VALUE_MATE_IN_MAX_PLY - 1);
  // The limit is the same on both sides, which keeps an evaluation from being taken for a mate
  // score. A bias of this size times 400 no longer fits in 32 bits, so the scaling has to be done
  // in a wider type before the limit is applied.
  EXPECT_EQ(networkOutputValue(0, -2000000000), -(VALUE_MATE_IN_MAX_PLY - 1));
}

}  // namespace
}  // namespace tarq::test
