// aarch64 kernels: NEON is part of every aarch64 processor, so no run-time
// check is needed.
#include "nnue/kernels.h"

#if defined(__aarch64__)

#include <arm_neon.h>

namespace tarq {

namespace {

// Updates, refreshes and evaluates rows eight int16 lanes at a time. The row kernels load their
// operands at i before storing at i, so out may be in, and their additions wrap modulo 2^16. n is
// required to be a multiple of 32, so steps of 8 or 32 need no tail loop. neonOutput feeds each
// side through neonScrelu into its own sum and folds the lanes at the end. Other targets get a
// null table pointer, which simdLevelSupported reports as unsupported.
void neonAddSub(int16_t* out, const int16_t* in, const int16_t* a0, const int16_t* s0, int n) {
  TARQ_REQUIRE(kernelRowsValid(n, {out, in, a0, s0}));
  for (int i = 0; i < n; i += 8)
    vst1q_s16(out + i, vsubq_s16(vaddq_s16(vld1q_s16(in + i), vld1q_s16(a0 + i)), vld1q_s16(s0 + i)));
}

void neonAddSubSub(int16_t* out, const int16_t* in, const int16_t* a0, const int16_t* s0, const int16_t* s1, int n) {
  TARQ_REQUIRE(kernelRowsValid(n, {out, in, a0, s0, s1}));
  for (int i = 0; i < n; i += 8) {
    const int16x8_t v = vsubq_s16(vaddq_s16(vld1q_s16(in + i), vld1q_s16(a0 + i)), vld1q_s16(s0 + i));
    vst1q_s16(out + i, vsubq_s16(v, vld1q_s16(s1 + i)));
  }
}

void neonAddAddSubSub(int16_t* out, const int16_t* in, const int16_t* a0, const int16_t* a1, const int16_t* s0,
                      const int16_t* s1, int n) {
  TARQ_REQUIRE(kernelRowsValid(n, {out, in, a0, a1, s0, s1}));
  for (int i = 0; i < n; i += 8) {
    // Added and removed rows are summed apart. A sum that wraps does no harm: 20000 + 20000
    // becomes -25536, and subtracting that equals subtracting both modulo 2^16.
    const int16x8_t add = vaddq_s16(vld1q_s16(a0 + i), vld1q_s16(a1 + i));
    const int16x8_t sub = vaddq_s16(vld1q_s16(s0 + i), vld1q_s16(s1 + i));
    vst1q_s16(out + i, vsubq_s16(vaddq_s16(vld1q_s16(in + i), add), sub));
  }
}

void neonRefresh(int16_t* out, const int16_t* bias, const int16_t* const* rows, int count, int n) {
  TARQ_REQUIRE(kernelRowsValid(n, {out, bias}) && kernelRowListValid(rows, count));
  // Each block of 32 values stays in four registers through all rows, so out is written once per
  // block. With count 0 the bias is copied.
  for (int i = 0; i < n; i += 32) {
    int16x8_t v0 = vld1q_s16(bias + i), v1 = vld1q_s16(bias + i + 8);
    int16x8_t v2 = vld1q_s16(bias + i + 16), v3 = vld1q_s16(bias + i + 24);
    for (int r = 0; r < count; ++r) {
      const int16_t* row = rows[r] + i;
      v0 = vaddq_s16(v0, vld1q_s16(row));
      v1 = vaddq_s16(v1, vld1q_s16(row + 8));
      v2 = vaddq_s16(v2, vld1q_s16(row + 16));
      v3 = vaddq_s16(v3, vld1q_s16(row + 24));
    }
    vst1q_s16(out + i, v0);
    vst1q_s16(out + i + 8, v1);
    vst1q_s16(out + i + 16, v2);
    vst1q_s16(out + i + 24, v3);
  }
}

// (clamp(x) * w) in 16 bits, then times clamp(x) widened into the 32-bit sum.
inline int32x4_t neonScrelu(int32x4_t sum, int16x8_t x, int16x8_t w) {
  const int16x8_t c = vminq_s16(vmaxq_s16(x, vdupq_n_s16(0)), vdupq_n_s16(255));
  // Keeps the low 16 bits only: 255 * 128 = 32640 still fits, 255 * 129 = 32895 would wrap.
  const int16x8_t t = vmulq_s16(c, w);
  // The low four lanes, then the high four, go into the same four 32-bit sums. For x = 300 and w =
  // -2, c is 255, t is -510 and -130050 is added.
  return vmlal_high_s16(vmlal_s16(sum, vget_low_s16(t), vget_low_s16(c)), t, c);
}

int32_t neonOutput(const int16_t* us, const int16_t* them, const int16_t* w, int n) {
  // w holds 2n weights, the first n for us and the rest for them; w + n keeps the alignment
  // because n is a multiple of 32.
  TARQ_REQUIRE(kernelRowsValid(n, {us, them, w, w + n}));
  int32x4_t sum0 = vdupq_n_s32(0), sum1 = vdupq_n_s32(0);
  for (int i = 0; i < n; i += 8) {
    sum0 = neonScrelu(sum0, vld1q_s16(us + i), vld1q_s16(w + i));
    sum1 = neonScrelu(sum1, vld1q_s16(them + i), vld1q_s16(w + n + i));
  }
  return vaddvq_s32(vaddq_s32(sum0, sum1));
}

const NetKernels NeonSet = {neonAddSub, neonAddSubSub, neonAddAddSubSub, neonRefresh, neonOutput};

}  // namespace

const NetKernels* const NeonKernels = &NeonSet;

}  // namespace tarq

#else

namespace tarq {
const NetKernels* const NeonKernels = nullptr;
}  // namespace tarq

#endif
