// The vector layer the network kernels are written over: per instruction
// set, a struct of inline wrappers around the few instructions they need.
//
//   V16, V32       a register seen as int16 lanes, as int32 lanes
//   LANES          int16 lanes per register
//   load, store    aligned rows of LANES int16 values
//   add, sub       int16 lanes, wrapping modulo 2^16
//   clamp          each int16 lane to [0, 255]
//   mul            low 16 bits of the lane products
//   zero32, add32  int32 lanes, wrapping modulo 2^32
//   madd(s, a, b)  s plus every product a[i] * b[i] as int32, spread over
//                  the lanes of s in a way only sum32 needs to know
//   sum32          the int32 lanes added up, modulo 2^32
//
// The wrappers of the run-time-selected sets carry their target (AVX2,
// AVX-512); each kernel file selects the same target (#pragma GCC target)
// before including the kernels, so that the kernels it instantiates can use
// them. Nothing here may include a standard library header: an inline
// function compiled for a wider target would be shared with the rest of the
// program at link time.
#pragma once

#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
#elif defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

namespace tarq::simd {

#if defined(__x86_64__)

struct Sse2 {
  using V16 = __m128i;
  using V32 = __m128i;
  static constexpr int LANES = 8;
  static V16 load(const int16_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }
  static void store(int16_t* p, V16 v) { _mm_store_si128(reinterpret_cast<__m128i*>(p), v); }
  static V16 add(V16 a, V16 b) { return _mm_add_epi16(a, b); }
  static V16 sub(V16 a, V16 b) { return _mm_sub_epi16(a, b); }
  static V16 clamp(V16 x) { return _mm_min_epi16(_mm_max_epi16(x, _mm_setzero_si128()), _mm_set1_epi16(255)); }
  static V16 mul(V16 a, V16 b) { return _mm_mullo_epi16(a, b); }
  static V32 zero32() { return _mm_setzero_si128(); }
  static V32 add32(V32 a, V32 b) { return _mm_add_epi32(a, b); }
  static V32 madd(V32 s, V16 a, V16 b) { return _mm_add_epi32(s, _mm_madd_epi16(a, b)); }
  static int32_t sum32(V32 s) {
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
    return _mm_cvtsi128_si32(s);
  }
};

#define TARQ_AVX2 __attribute__((target("avx2")))

struct Avx2 {
  using V16 = __m256i;
  using V32 = __m256i;
  static constexpr int LANES = 16;
  TARQ_AVX2 static V16 load(const int16_t* p) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(p)); }
  TARQ_AVX2 static void store(int16_t* p, V16 v) { _mm256_store_si256(reinterpret_cast<__m256i*>(p), v); }
  TARQ_AVX2 static V16 add(V16 a, V16 b) { return _mm256_add_epi16(a, b); }
  TARQ_AVX2 static V16 sub(V16 a, V16 b) { return _mm256_sub_epi16(a, b); }
  TARQ_AVX2 static V16 clamp(V16 x) {
    return _mm256_min_epi16(_mm256_max_epi16(x, _mm256_setzero_si256()), _mm256_set1_epi16(255));
  }
  TARQ_AVX2 static V16 mul(V16 a, V16 b) { return _mm256_mullo_epi16(a, b); }
  TARQ_AVX2 static V32 zero32() { return _mm256_setzero_si256(); }
  TARQ_AVX2 static V32 add32(V32 a, V32 b) { return _mm256_add_epi32(a, b); }
  TARQ_AVX2 static V32 madd(V32 s, V16 a, V16 b) { return _mm256_add_epi32(s, _mm256_madd_epi16(a, b)); }
  TARQ_AVX2 static int32_t sum32(V32 s) {
    __m128i h = _mm_add_epi32(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
    h = _mm_add_epi32(h, _mm_shuffle_epi32(h, 0x4E));
    h = _mm_add_epi32(h, _mm_shuffle_epi32(h, 0xB1));
    return _mm_cvtsi128_si32(h);
  }
};

#define TARQ_AVX512 __attribute__((target("avx512f,avx512bw")))

struct Avx512 {
  using V16 = __m512i;
  using V32 = __m512i;
  static constexpr int LANES = 32;
  TARQ_AVX512 static V16 load(const int16_t* p) { return _mm512_load_si512(p); }
  TARQ_AVX512 static void store(int16_t* p, V16 v) { _mm512_store_si512(p, v); }
  TARQ_AVX512 static V16 add(V16 a, V16 b) { return _mm512_add_epi16(a, b); }
  TARQ_AVX512 static V16 sub(V16 a, V16 b) { return _mm512_sub_epi16(a, b); }
  TARQ_AVX512 static V16 clamp(V16 x) {
    return _mm512_min_epi16(_mm512_max_epi16(x, _mm512_setzero_si512()), _mm512_set1_epi16(255));
  }
  TARQ_AVX512 static V16 mul(V16 a, V16 b) { return _mm512_mullo_epi16(a, b); }
  TARQ_AVX512 static V32 zero32() { return _mm512_setzero_si512(); }
  TARQ_AVX512 static V32 add32(V32 a, V32 b) { return _mm512_add_epi32(a, b); }
  TARQ_AVX512 static V32 madd(V32 s, V16 a, V16 b) { return _mm512_add_epi32(s, _mm512_madd_epi16(a, b)); }
  // The masked extracts: the plain ones (and _mm512_reduce_add_epi32) start
  // from an "undefined" register that g++ 12 warns about under a target
  // pragma.
  TARQ_AVX512 static int32_t sum32(V32 s) {
    const __m256i q = _mm256_add_epi32(_mm512_maskz_extracti64x4_epi64(0xFF, s, 0),
                                       _mm512_maskz_extracti64x4_epi64(0xFF, s, 1));
    __m128i h = _mm_add_epi32(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1));
    h = _mm_add_epi32(h, _mm_shuffle_epi32(h, 0x4E));
    h = _mm_add_epi32(h, _mm_shuffle_epi32(h, 0xB1));
    return _mm_cvtsi128_si32(h);
  }
};

#undef TARQ_AVX2
#undef TARQ_AVX512

#elif defined(__aarch64__)

struct Neon {
  using V16 = int16x8_t;
  using V32 = int32x4_t;
  static constexpr int LANES = 8;
  static V16 load(const int16_t* p) { return vld1q_s16(p); }
  static void store(int16_t* p, V16 v) { vst1q_s16(p, v); }
  static V16 add(V16 a, V16 b) { return vaddq_s16(a, b); }
  static V16 sub(V16 a, V16 b) { return vsubq_s16(a, b); }
  static V16 clamp(V16 x) { return vminq_s16(vmaxq_s16(x, vdupq_n_s16(0)), vdupq_n_s16(255)); }
  static V16 mul(V16 a, V16 b) { return vmulq_s16(a, b); }
  static V32 zero32() { return vdupq_n_s32(0); }
  static V32 add32(V32 a, V32 b) { return vaddq_s32(a, b); }
  // Lane i gets a[i] * b[i] + a[4 + i] * b[4 + i].
  static V32 madd(V32 s, V16 a, V16 b) {
    return vmlal_high_s16(vmlal_s16(s, vget_low_s16(a), vget_low_s16(b)), a, b);
  }
  static int32_t sum32(V32 s) { return vaddvq_s32(s); }
};

#elif defined(__wasm_simd128__)

struct Simd128 {
  using V16 = v128_t;
  using V32 = v128_t;
  static constexpr int LANES = 8;
  static V16 load(const int16_t* p) { return wasm_v128_load(p); }
  static void store(int16_t* p, V16 v) { wasm_v128_store(p, v); }
  static V16 add(V16 a, V16 b) { return wasm_i16x8_add(a, b); }
  static V16 sub(V16 a, V16 b) { return wasm_i16x8_sub(a, b); }
  static V16 clamp(V16 x) { return wasm_i16x8_min(wasm_i16x8_max(x, wasm_i16x8_splat(0)), wasm_i16x8_splat(255)); }
  static V16 mul(V16 a, V16 b) { return wasm_i16x8_mul(a, b); }
  static V32 zero32() { return wasm_i32x4_splat(0); }
  static V32 add32(V32 a, V32 b) { return wasm_i32x4_add(a, b); }
  static V32 madd(V32 s, V16 a, V16 b) { return wasm_i32x4_add(s, wasm_i32x4_dot_i16x8(a, b)); }
  // Unsigned: the lane sums wrap as the scalar sum does.
  static int32_t sum32(V32 s) {
    return int32_t(uint32_t(wasm_i32x4_extract_lane(s, 0)) + uint32_t(wasm_i32x4_extract_lane(s, 1)) +
                   uint32_t(wasm_i32x4_extract_lane(s, 2)) + uint32_t(wasm_i32x4_extract_lane(s, 3)));
  }
};
#endif

}  // namespace tarq::simd
