// Every vector path gives the scalar path's bits: row arithmetic on the full
// int16 range (wrap-around included), the output sum on accumulators either
// side of the clamp, and whole evaluations of many positions.
#include <cctype>
#include <cstring>
#include <string>

#include "board/makemove.h"
#include "board/movegen.h"
#include "nnue/evaluate.h"
#include "nnue_fixture.h"

namespace tarq::test {
namespace {

struct alignas(64) Rows {
  int16_t v[8][NET_MAX_HIDDEN];
  int16_t w[2 * NET_MAX_HIDDEN];  // output weights: both halves
};

std::string upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

uint64_t nextRandom(uint64_t& s) {
  s ^= s << 13;
  s ^= s >> 7;
  s ^= s << 17;
  return s;
}

TEST(Kernels, RowArithmeticMatchesScalar) {
  static Rows rows, expected, actual;
  uint64_t seed = 0x1234567u;
  for (int trial = 0; trial < 20; ++trial) {
    // Full-range values: sums overflow int16 and must wrap identically.
    for (auto& row : rows.v)
      for (int16_t& x : row) x = int16_t(nextRandom(seed));
    const int n = 32 * (1 + trial % 32);
    const int16_t* in = rows.v[0];
    const int16_t* r[5] = {rows.v[1], rows.v[2], rows.v[3], rows.v[4], rows.v[5]};
    for (SimdLevel level : supportedLevels()) {
      const NetKernels& k = netKernels(level);
      const std::string where = std::string(simdLevelName(level)) + " n=" + std::to_string(n);
      ScalarKernels.addSub(expected.v[0], in, r[0], r[1], n);
      k.addSub(actual.v[0], in, r[0], r[1], n);
      ScalarKernels.addSubSub(expected.v[1], in, r[0], r[1], r[2], n);
      k.addSubSub(actual.v[1], in, r[0], r[1], r[2], n);
      ScalarKernels.addAddSubSub(expected.v[2], in, r[0], r[1], r[2], r[3], n);
      k.addAddSubSub(actual.v[2], in, r[0], r[1], r[2], r[3], n);
      ScalarKernels.refresh(expected.v[3], in, r, 5, n);
      k.refresh(actual.v[3], in, r, 5, n);
      // The refresh cache's: three rows in, two out.
      ScalarKernels.update(expected.v[5], in, r, 3, r + 3, 2, n);
      k.update(actual.v[5], in, r, 3, r + 3, 2, n);
      EXPECT_EQ(std::memcmp(expected.v[5], actual.v[5], size_t(n) * 2), 0) << where << " update";
      for (int i = 0; i < 4; ++i)
        EXPECT_EQ(std::memcmp(expected.v[i], actual.v[i], size_t(n) * 2), 0) << where << " kernel " << i;
      // out may be in.
      std::memcpy(actual.v[4], in, size_t(n) * 2);
      k.addSub(actual.v[4], actual.v[4], r[0], r[1], n);
      EXPECT_EQ(std::memcmp(expected.v[0], actual.v[4], size_t(n) * 2), 0) << where << " in place";
      // The two-sided kernels: each half as the one-sided reference gives
      // it, with other rows for the second side (in and out run on past the
      // first half's row when n is large: the rows are contiguous).
      int16_t* const pairExpected = expected.v[6];  // v[6] and v[7]: 2 * NET_MAX_HIDDEN values
      int16_t* const pairActual = actual.v[6];
      const int16_t* const pair[4] = {r[0], r[1], r[3], r[4]};
      ScalarKernels.addSub(pairExpected, in, r[0], r[1], n);
      ScalarKernels.addSub(pairExpected + n, in + n, r[3], r[4], n);
      k.addSubPair(pairActual, in, pair, n);
      EXPECT_EQ(std::memcmp(pairExpected, pairActual, size_t(n) * 4), 0) << where << " addSubPair";
      const int16_t* const pairSub[6] = {r[0], r[1], r[2], r[3], r[4], r[1]};
      ScalarKernels.addSubSub(pairExpected, in, r[0], r[1], r[2], n);
      ScalarKernels.addSubSub(pairExpected + n, in + n, r[3], r[4], r[1], n);
      k.addSubSubPair(pairActual, in, pairSub, n);
      EXPECT_EQ(std::memcmp(pairExpected, pairActual, size_t(n) * 4), 0) << where << " addSubSubPair";
      std::memcpy(pairActual, in, size_t(n) * 4);
      k.addSubSubPair(pairActual, pairActual, pairSub, n);
      EXPECT_EQ(std::memcmp(pairExpected, pairActual, size_t(n) * 4), 0) << where << " addSubSubPair in place";
    }
  }
  // The reference itself wraps modulo 2^16: 32767 + 1 - (-32768) = 65536.
  alignas(64) int16_t a[32], b[32], c[32], out[32];
  for (int i = 0; i < 32; ++i) a[i] = 32767, b[i] = 1, c[i] = -32768;
  ScalarKernels.addSub(out, a, b, c, 32);
  EXPECT_EQ(out[0], 0);
}

TEST(Kernels, OutputMatchesScalarAndFormula) {
  static Rows rows;
  uint64_t seed = 0xfeedbeefu;
  for (int trial = 0; trial < 50; ++trial) {
    const int n = 32 * (1 + trial % 32);
    for (int i = 0; i < n; ++i) {
      // Mostly around the clamp, sometimes anywhere in int16.
      rows.v[0][i] = int16_t(trial % 5 ? int(nextRandom(seed) % 400) - 70 : int16_t(nextRandom(seed)));
      rows.v[1][i] = int16_t(int(nextRandom(seed) % 400) - 70);
      rows.w[i] = int16_t(int(nextRandom(seed) % 257) - 128);
      rows.w[n + i] = int16_t(int(nextRandom(seed) % 257) - 128);
    }
    // The formula in 64 bits, reduced modulo 2^32 only at the end.
    int64_t exact = 0;
    for (int i = 0; i < n; ++i) {
      const int64_t a = std::clamp<int>(rows.v[0][i], 0, 255), b = std::clamp<int>(rows.v[1][i], 0, 255);
      exact += a * a * rows.w[i] + b * b * rows.w[n + i];
    }
    const int32_t wrapped = int32_t(uint32_t(uint64_t(exact)));
    for (SimdLevel level : supportedLevels())
      EXPECT_EQ(netKernels(level).output(rows.v[0], rows.v[1], rows.w, n), wrapped)
          << simdLevelName(level) << " n=" << n;
  }
  // The largest allowed weights on saturated inputs: 16-bit products at
  // their limit, and a sum past 2^31 that must wrap.
  for (int i = 0; i < NET_MAX_HIDDEN; ++i) {
    rows.v[0][i] = rows.v[1][i] = 255;
    rows.w[i] = rows.w[NET_MAX_HIDDEN + i] = NET_MAX_OUTPUT_WEIGHT;
  }
  const int32_t limit = int32_t(uint32_t(uint64_t(2) * NET_MAX_HIDDEN * 255 * 255 * NET_MAX_OUTPUT_WEIGHT));
  for (SimdLevel level : supportedLevels())
    EXPECT_EQ(netKernels(level).output(rows.v[0], rows.v[1], rows.w, NET_MAX_HIDDEN), limit)
        << simdLevelName(level);
}

// TARQ_SIMD: a level this machine runs is taken, anything else falls back
// to the best with a reason.
TEST(Kernels, ForcedLevelAndFallback) {
  const SimdLevel best = bestSimdLevel();
  const char* why = "unset";
  EXPECT_EQ(chooseSimdLevel(nullptr, &why), best);
  EXPECT_EQ(why, nullptr);
  for (SimdLevel level : supportedLevels())
    for (const std::string& name : {std::string(simdLevelName(level)), upper(simdLevelName(level))}) {
      EXPECT_EQ(chooseSimdLevel(name.c_str(), &why), level) << name;
      EXPECT_EQ(why, nullptr) << name;
    }
  for (const char* name : {"", "avx", "sse", "avx2 ", "avx5120", "fast"}) {
    EXPECT_EQ(chooseSimdLevel(name, &why), best) << "'" << name << "'";
    EXPECT_NE(why, nullptr) << "'" << name << "'";
  }
  for (SimdLevel level : {SimdLevel::Sse2, SimdLevel::Avx2, SimdLevel::Avx512, SimdLevel::Neon})
    if (!simdLevelSupported(level)) {
      EXPECT_EQ(chooseSimdLevel(simdLevelName(level), &why), best) << simdLevelName(level);
      EXPECT_NE(why, nullptr) << simdLevelName(level);
    }
}

// The equality tests above and below cover every level the processor
// runs; this one says whether that includes AVX-512, and checks that a
// processor with it prefers it.
TEST(Kernels, Avx512IsPreferredWhereSupported) {
  if (!simdLevelSupported(SimdLevel::Avx512)) GTEST_SKIP() << "no AVX-512 (F and BW) here, or not an x86-64 build";
  EXPECT_EQ(bestSimdLevel(), SimdLevel::Avx512);
}

// Whole evaluations: every node of small trees from the suite, each level on
// its own board so that kept values never cross levels.
TEST(Kernels, EvaluationsMatchScalarOnManyPositions) {
  const std::vector<SuitePosition> suite = perftSuite();
  if (suite.empty()) GTEST_SKIP() << "no perft suite at " TARQ_SHARED_DIR "/testdata/perft.txt";
  const std::vector<SimdLevel> levels = supportedLevels();
  const Network net = randomNetwork(256, 8, 21);
  uint64_t compared = 0;
  for (const SuitePosition& p : suite) {
    std::vector<std::unique_ptr<NetBoard>> boards;
    for (size_t i = 0; i < levels.size(); ++i) boards.push_back(std::make_unique<NetBoard>(p.fen, p.chess960));
    ScoredMove list[MAX_MOVES], replies[MAX_MOVES];
    ScoredMove* end = generateLegal(boards[0]->board, list);
    for (ScoredMove* m = list; m != end; ++m) {
      for (auto& nb : boards) play(nb->board, m->move);
      ScoredMove* rend = generateLegal(boards[0]->board, replies);
      for (ScoredMove* r = replies; r != rend; ++r) {
        for (auto& nb : boards) play(nb->board, r->move);
        const Value expected = evaluateNetwork(boards[0]->board, net, ScalarKernels);
        for (size_t i = 1; i < levels.size(); ++i)
          EXPECT_EQ(evaluateNetwork(boards[i]->board, net, netKernels(levels[i])), expected)
              << simdLevelName(levels[i]) << " " << p.fen << " " << m->move << " " << r->move;
        for (auto& nb : boards) undoMove(nb->board, r->move);
        ++compared;
      }
      for (auto& nb : boards) undoMove(nb->board, m->move);
    }
  }
  EXPECT_GT(compared, 10000u);
}

}  // namespace
}  // namespace tarq::test
