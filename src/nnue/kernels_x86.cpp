// x86-64 kernels: SSE2, which every x86-64 processor has, and AVX2, compiled
// per function so that the baseline build still runs everywhere; the AVX2
// ones are only called after the processor said it has AVX2.
#include "nnue/kernels.h"

#if defined(__x86_64__)

#include <immintrin.h>

// Runs the move updates, the refresh and the output sum on int16 rows, in a 128-bit and a 256-bit
// form of the same shape. The load and store helpers use the aligned instructions, which fault on
// a misaligned address, so each kernel requires valid rows before its loop. The row kernels wrap
// modulo 2^16 and load at i before they store at i, which lets out equal in. The output kernels
// pass each side through a Screlu helper and then fold the lanes into one int32. On other targets
// both table pointers are null.
#define TARQ_AVX2 __attribute__((target("avx2")))

namespace tarq {

namespace {

// ---- SSE2: 8 values per register ----

inline __m128i load128(const int16_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }
// Needs a 16-byte aligned p. Rows start on 64 bytes and i moves in steps of 8 values, 16 bytes, so
// each p passed here qualifies.
inline void store128(int16_t* p, __m128i v) { _mm_store_si128(reinterpret_cast<__m128i*>(p), v); }

void sse2AddSub(int16_t* out, const int16_t* in, const int16_t* a0, const int16_t* s0, int n) {
  TARQ_REQUIRE(kernelRowsValid(n, {out, in, a0, s0}));
  // n is a multiple of 32, so the last register is always whole and no tail loop is needed.
  for (int i = 0; i < n; i += 8)
    store128(out + i, _mm_sub_epi16(_mm_add_epi16(load128(in + i), load128(a0 + i)), load128(s0 + i)));
}

void sse2AddSubSub(int16_t* out, const int16_t* in, const int16_t* a0, const int16_t* s0, const int16_t* s1, int n) {
  TARQ_REQUIRE(kernelRowsValid(n, {out, in, a0, s0, s1}));
  for (int i = 0; i < n; i += 8) {
    // These instructions wrap and do not saturate, so a passing overflow cancels: 32767 + 1 gives
    // -32768, and subtracting 1 gives 32767 again. A saturating add would lose that and drift from
    // a refreshed row.
    const __m128i v = _mm_sub_epi16(_mm_add_epi16(load128(in + i), load128(a0 + i)), load128(s0 + i));
    store128(out + i, _mm_sub_epi16(v, load128(s1 + i)));
  }
}

void sse2AddAddSubSub(int16_t* out, const int16_t* in, const int16_t* a0, const int16_t* a1, const int16_t* s0,
                      const int16_t* s1, int n) {
  TARQ_REQUIRE(kernelRowsValid(n, {out, in, a0, a1, s0, s1}));
  for (int i = 0; i < n; i += 8) {
    // Grouping the two additions and the two removals gives the same bits as applying them one by
    // one, since every step is modulo 2^16.
    const __m128i add = _mm_add_epi16(load128(a0 + i), load128(a1 + i));
    const __m128i sub = _mm_add_epi16(load128(s0 + i), load128(s1 + i));
    store128(out + i, _mm_sub_epi16(_mm_add_epi16(load128(in + i), add), sub));
  }
}

// Four registers per pass keep the row loop short for the common sizes.
void sse2Refresh(int16_t* out, const int16_t* bias, const int16_t* const* rows, int count, int n) {
  TARQ_REQUIRE(kernelRowsValid(n, {out, bias}) && kernelRowListValid(rows, count));
  for (int i = 0; i < n; i += 32) {
    __m128i v0 = load128(bias + i), v1 = load128(bias + i + 8);
    __m128i v2 = load128(bias + i + 16), v3 = load128(bias + i + 24);
    // All rows are added to these 32 values before anything is stored, so the running sums stay in
    // registers. With count 0 the loop is skipped and out becomes a copy of bias.
    for (int r = 0; r < count; ++r) {
      const int16_t* row = rows[r] + i;
      v0 = _mm_add_epi16(v0, load128(row));
      v1 = _mm_add_epi16(v1, load128(row + 8));
      v2 = _mm_add_epi16(v2, load128(row + 16));
      v3 = _mm_add_epi16(v3, load128(row + 24));
    }
    store128(out + i, v0);
    store128(out + i + 8, v1);
    store128(out + i + 16, v2);
    store128(out + i + 24, v3);
  }
}

// clamp(x)^2 * w as (clamp(x) * w) * clamp(x): the first product fits 16
// bits, madd forms the second in 32 and adds neighbouring pairs.
inline __m128i sse2Screlu(__m128i x, __m128i w) {
  // The comparisons are signed, so -5 becomes 0 and 300 becomes 255. This must come before the
  // multiplication, whose 16-bit result relies on c being at most 255.
  const __m128i c = _mm_min_epi16(_mm_max_epi16(x, _mm_setzero_si128()), _mm_set1_epi16(255));
  // For neighbours c = (255, 10) and w = (2, -3), the low products are (510, -30), and madd gives
  // 510 * 255 - 30 * 10 = 129750 in one 32-bit lane.
  return _mm_madd_epi16(_mm_mullo_epi16(c, w), c);
}

int32_t sse2Output(const int16_t* us, const int16_t* them, const int16_t* w, int n) {
  TARQ_REQUIRE(kernelRowsValid(n, {us, them, w, w + n}));
  // One sum per side, each of four int32 lanes that wrap modulo 2^32; joining them after the loop
  // gives the same total as a single sum.
  __m128i sum0 = _mm_setzero_si128(), sum1 = _mm_setzero_si128();
  for (int i = 0; i < n; i += 8) {
    sum0 = _mm_add_epi32(sum0, sse2Screlu(load128(us + i), load128(w + i)));
    // The second half of w belongs to them, hence the extra n. Swapping us and them would pair
    // each side with the other's weights.
    sum1 = _mm_add_epi32(sum1, sse2Screlu(load128(them + i), load128(w + n + i)));
  }
  __m128i s = _mm_add_epi32(sum0, sum1);
  // Swaps the 64-bit halves and adds, then the next line swaps neighbours and adds. Lanes 1, 2, 3,
  // 4 become 4, 6, 4, 6 and then 10 in each, so the lowest lane holds the total.
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
  return _mm_cvtsi128_si32(s);
}

// ---- AVX2: 16 values per register ----

TARQ_AVX2 inline __m256i load256(const int16_t* p) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
}
// Carries the AVX2 target itself, as the intrinsic cannot be inlined into a function built for the
// baseline. The address must be 32-byte aligned.
TARQ_AVX2 inline void store256(int16_t* p, __m256i v) { _mm256_store_si256(reinterpret_cast<__m256i*>(p), v); }

TARQ_AVX2 void avx2AddSub(int16_t* out, const int16_t* in, const int16_t* a0, const int16_t* s0, int n) {
  TARQ_REQUIRE(kernelRowsValid(n, {out, in, a0, s0}));
  // Sixteen values a step, so the smallest valid n of 32 takes two turns.
  for (int i = 0; i < n; i += 16)
    store256(out + i, _mm256_sub_epi16(_mm256_add_epi16(load256(in + i), load256(a0 + i)), load256(s0 + i)));
}

TARQ_AVX2 void avx2AddSubSub(int16_t* out, const int16_t* in, const int16_t* a0, const int16_t* s0,
                             const int16_t* s1, int n) {
  TARQ_REQUIRE(kernelRowsValid(n, {out, in, a0, s0, s1}));
  for (int i = 0; i < n; i += 16) {
    const __m256i v = _mm256_sub_epi16(_mm256_add_epi16(load256(in + i), load256(a0 + i)), load256(s0 + i));
    store256(out + i, _mm256_sub_epi16(v, load256(s1 + i)));
  }
}

TARQ_AVX2 void avx2AddAddSubSub(int16_t* out, const int16_t* in, const int16_t* a0, const int16_t* a1,
                                const int16_t* s0, const int16_t* s1, int n) {
  TARQ_REQUIRE(kernelRowsValid(n, {out, in, a0, a1, s0, s1}));
  for (int i = 0; i < n; i += 16) {
    const __m256i add = _mm256_add_epi16(load256(a0 + i), load256(a1 + i));
    const __m256i sub = _mm256_add_epi16(load256(s0 + i), load256(s1 + i));
    store256(out + i, _mm256_sub_epi16(_mm256_add_epi16(load256(in + i), add), sub));
  }
}

TARQ_AVX2 void avx2Refresh(int16_t* out, const int16_t* bias, const int16_t* const* rows, int count, int n) {
  TARQ_REQUIRE(kernelRowsValid(n, {out, bias}) && kernelRowListValid(rows, count));
  // Two registers of 16 cover the same 32 values that the SSE2 refresh holds in four of 8.
  for (int i = 0; i < n; i += 32) {
    __m256i v0 = load256(bias + i), v1 = load256(bias + i + 16);
    for (int r = 0; r < count; ++r) {
      v0 = _mm256_add_epi16(v0, load256(rows[r] + i));
      v1 = _mm256_add_epi16(v1, load256(rows[r] + i + 16));
    }
    store256(out + i, v0);
    store256(out + i + 16, v1);
  }
}

TARQ_AVX2 inline __m256i avx2Screlu(__m256i x, __m256i w) {
  const __m256i c = _mm256_min_epi16(_mm256_max_epi16(x, _mm256_setzero_si256()), _mm256_set1_epi16(255));
  // Same arithmetic as sse2Screlu, with eight 32-bit pair sums instead of four.
  return _mm256_madd_epi16(_mm256_mullo_epi16(c, w), c);
}

TARQ_AVX2 int32_t avx2Output(const int16_t* us, const int16_t* them, const int16_t* w, int n) {
  TARQ_REQUIRE(kernelRowsValid(n, {us, them, w, w + n}));
  __m256i sum0 = _mm256_setzero_si256(), sum1 = _mm256_setzero_si256();
  for (int i = 0; i < n; i += 16) {
    sum0 = _mm256_add_epi32(sum0, avx2Screlu(load256(us + i), load256(w + i)));
    sum1 = _mm256_add_epi32(sum1, avx2Screlu(load256(them + i), load256(w + n + i)));
  }
  const __m256i s256 = _mm256_add_epi32(sum0, sum1);
  // Adds the upper 128 bits to the lower, leaving four lanes that fold as in sse2Output. The
  // grouping differs from SSE2, but modulo 2^32 the total does not.
  __m128i s = _mm_add_epi32(_mm256_castsi256_si128(s256), _mm256_extracti128_si256(s256, 1));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
  return _mm_cvtsi128_si32(s);
}

const NetKernels Sse2Set = {sse2AddSub, sse2AddSubSub, sse2AddAddSubSub, sse2Refresh, sse2Output};
const NetKernels Avx2Set = {avx2AddSub, avx2AddSubSub, avx2AddAddSubSub, avx2Refresh, avx2Output};

}  // namespace

const NetKernels* const Sse2Kernels = &Sse2Set;
const NetKernels* const Avx2Kernels = &Avx2Set;

}  // namespace tarq

#else

namespace tarq {
// Null makes simdLevelSupported return false for Sse2, so bestSimdLevel passes over it on these
// targets.
const NetKernels* const Sse2Kernels = nullptr;
const NetKernels* const Avx2Kernels = nullptr;
}  // namespace tarq

#endif
