// The network's arithmetic on rows of int16 values, in one version per
// instruction set: plain C++ (every machine, and the reference), SSE2 (the
// x86-64 baseline), AVX2 and AVX-512 (picked at run time where the processor
// has them), NEON (aarch64) and SIMD128 (WebAssembly built with SIMD). The
// vector versions are one template over a small vector layer
// (nnue/kernels_vector.h, nnue/simd.h), instantiated per instruction set in
// the kernels_<set>.cpp files.
//
// Every version gives the same bits: the rows are added with int16
// wrap-around and the output sum with int32 wrap-around, and both results
// are independent of the order of the additions. The output kernel
// multiplies clamp(x) * w in 16 bits, which is exact for |w| <=
// NET_MAX_OUTPUT_WEIGHT (the loader refuses anything larger).
//
// REQUIRES of every kernel: n a positive multiple of 32; row pointers
// 64-byte aligned; out may equal in.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "platform/require.h"

namespace tarq {

// The REQUIRES above, checked at each kernel's entry (TARQ_REQUIRE).
inline bool kernelRowsValid(int n, std::initializer_list<const int16_t*> rows) {
  if (n <= 0 || n % 32 != 0) return false;
  for (const int16_t* r : rows)
    if (reinterpret_cast<uintptr_t>(r) % 64 != 0) return false;
  return true;
}
inline bool kernelRowListValid(const int16_t* const* rows, int count) {
  for (int r = 0; r < count; ++r)
    if (reinterpret_cast<uintptr_t>(rows[r]) % 64 != 0) return false;
  return true;
}

// In order of preference on x86-64; NEON is the only vector level on
// aarch64, SIMD128 on WebAssembly.
enum class SimdLevel : int { Scalar, Sse2, Avx2, Avx512, Neon, Simd128 };

struct NetKernels {
  // out = in + add0 - sub0, and the variants with a second removal and a
  // second addition: every move changes at most two squares' worth on each
  // side (a capture removes two pieces, castling moves two).
  void (*addSub)(int16_t* out, const int16_t* in, const int16_t* add0, const int16_t* sub0, int n);
  void (*addSubSub)(int16_t* out, const int16_t* in, const int16_t* add0, const int16_t* sub0,
                    const int16_t* sub1, int n);
  void (*addAddSubSub)(int16_t* out, const int16_t* in, const int16_t* add0, const int16_t* add1,
                       const int16_t* sub0, const int16_t* sub1, int n);
  // out = bias + the sum of count rows.
  void (*refresh)(int16_t* out, const int16_t* bias, const int16_t* const* rows, int count, int n);
  // out = in + the sum of addCount rows - the sum of subCount rows: a
  // stored accumulator brought to another piece set (the refresh cache).
  void (*update)(int16_t* out, const int16_t* in, const int16_t* const* add, int addCount,
                 const int16_t* const* sub, int subCount, int n);
  // The sum over j < n of a(us[j]) * w[j] + a(them[j]) * w[n + j], where
  // a(x) = clamp(x, 0, 255)^2, modulo 2^32.
  int32_t (*output)(const int16_t* us, const int16_t* them, const int16_t* w, int n);
  // addSub and addSubSub for both perspectives of one move in one pass: out
  // and in hold one side's n values, then the other's; rows holds the first
  // side's rows (added, then removed) and then the second's, in the order
  // of the one-side kernel's arguments.
  void (*addSubPair)(int16_t* out, const int16_t* in, const int16_t* const* rows, int n);
  void (*addSubSubPair)(int16_t* out, const int16_t* in, const int16_t* const* rows, int n);
};

bool simdLevelSupported(SimdLevel level);
// The fastest level this processor runs.
SimdLevel bestSimdLevel();
// "scalar", "sse2", "avx2", "avx512", "neon".
const char* simdLevelName(SimdLevel level);
// The level of that name; false for any other text.
bool simdLevelFromName(const char* name, SimdLevel& level);
// The level to run when `requested` (the TARQ_SIMD environment variable,
// null when unset) asks for one: that level if this build and processor run
// it, else bestSimdLevel() with *why set to the reason (null when the
// request was taken or there was none). Names compare ignoring case.
SimdLevel chooseSimdLevel(const char* requested, const char** why);
// REQUIRES: simdLevelSupported(level).
const NetKernels& netKernels(SimdLevel level);

// Per instruction set, defined in the kernels_*.cpp files; null where the
// build target has no such path.
extern const NetKernels ScalarKernels;
extern const NetKernels* const Sse2Kernels;
extern const NetKernels* const Avx2Kernels;
extern const NetKernels* const Avx512Kernels;
extern const NetKernels* const NeonKernels;
extern const NetKernels* const Simd128Kernels;

}  // namespace tarq
