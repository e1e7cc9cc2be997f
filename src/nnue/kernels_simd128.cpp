// WebAssembly SIMD kernels (128-bit vectors, 8 values each): built when the
// compiler targets SIMD (-msimd128), which every current browser and node
// run; the WebAssembly build without it uses the plain C++ ones.
#include "nnue/kernels.h"

#if defined(__wasm_simd128__)

#include <wasm_simd128.h>

namespace tarq {

namespace {

inline v128_t load(const int16_t* p) { return wasm_v128_load(p); }
inline void store(int16_t* p, v128_t v) { wasm_v128_store(p, v); }

void simdAddSub(int16_t* out, const int16_t* in, const int16_t* a0, const int16_t* s0, int n) {
  for (int i = 0; i < n; i += 8)
    store(out + i, wasm_i16x8_sub(wasm_i16x8_add(load(in + i), load(a0 + i)), load(s0 + i)));
}

void simdAddSubSub(int16_t* out, const int16_t* in, const int16_t* a0, const int16_t* s0, const int16_t* s1, int n) {
  for (int i = 0; i < n; i += 8) {
    const v128_t v = wasm_i16x8_sub(wasm_i16x8_add(load(in + i), load(a0 + i)), load(s0 + i));
    store(out + i, wasm_i16x8_sub(v, load(s1 + i)));
  }
}

void simdAddAddSubSub(int16_t* out, const int16_t* in, const int16_t* a0, const int16_t* a1, const int16_t* s0,
                      const int16_t* s1, int n) {
  for (int i = 0; i < n; i += 8) {
    const v128_t add = wasm_i16x8_add(load(a0 + i), load(a1 + i));
    const v128_t sub = wasm_i16x8_add(load(s0 + i), load(s1 + i));
    store(out + i, wasm_i16x8_sub(wasm_i16x8_add(load(in + i), add), sub));
  }
}

void simdRefresh(int16_t* out, const int16_t* bias, const int16_t* const* rows, int count, int n) {
  for (int i = 0; i < n; i += 32) {
    v128_t v0 = load(bias + i), v1 = load(bias + i + 8);
    v128_t v2 = load(bias + i + 16), v3 = load(bias + i + 24);
    for (int r = 0; r < count; ++r) {
      const int16_t* row = rows[r] + i;
      v0 = wasm_i16x8_add(v0, load(row));
      v1 = wasm_i16x8_add(v1, load(row + 8));
      v2 = wasm_i16x8_add(v2, load(row + 16));
      v3 = wasm_i16x8_add(v3, load(row + 24));
    }
    store(out + i, v0);
    store(out + i + 8, v1);
    store(out + i + 16, v2);
    store(out + i + 24, v3);
  }
}

// clamp(x)^2 * w as (clamp(x) * w) * clamp(x): the first product fits 16
// bits, the dot product forms the second in 32 and adds neighbouring pairs.
inline v128_t screlu(v128_t x, v128_t w) {
  const v128_t c = wasm_i16x8_min(wasm_i16x8_max(x, wasm_i16x8_splat(0)), wasm_i16x8_splat(255));
  return wasm_i32x4_dot_i16x8(wasm_i16x8_mul(c, w), c);
}

int32_t simdOutput(const int16_t* us, const int16_t* them, const int16_t* w, int n) {
  v128_t sum0 = wasm_i32x4_splat(0), sum1 = wasm_i32x4_splat(0);
  for (int i = 0; i < n; i += 8) {
    sum0 = wasm_i32x4_add(sum0, screlu(load(us + i), load(w + i)));
    sum1 = wasm_i32x4_add(sum1, screlu(load(them + i), load(w + n + i)));
  }
  const v128_t s = wasm_i32x4_add(sum0, sum1);
  // Lane sums wrap like the scalar sum: unsigned arithmetic.
  return int32_t(uint32_t(wasm_i32x4_extract_lane(s, 0)) + uint32_t(wasm_i32x4_extract_lane(s, 1)) +
                 uint32_t(wasm_i32x4_extract_lane(s, 2)) + uint32_t(wasm_i32x4_extract_lane(s, 3)));
}

const NetKernels Simd128Set = {simdAddSub, simdAddSubSub, simdAddAddSubSub, simdRefresh, simdOutput};

}  // namespace

const NetKernels* const Simd128Kernels = &Simd128Set;

}  // namespace tarq

#else

namespace tarq {
const NetKernels* const Simd128Kernels = nullptr;
}  // namespace tarq

#endif
