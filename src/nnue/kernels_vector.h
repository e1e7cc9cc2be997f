// The network kernels, written once over the vector layer of nnue/simd.h
// and instantiated per instruction set by the kernels_<set>.cpp files, each
// compiled for its own target. What they compute, and the requirements on
// their arguments, are in nnue/kernels.h; like simd.h, this header must not
// include a standard library header.
#pragma once

#include "nnue/kernels.h"
#include "nnue/simd.h"
#include "platform/require.h"

namespace tarq::simd {

template <class S>
struct VectorKernels {
  using V16 = typename S::V16;
  using V32 = typename S::V32;
  static constexpr int L = S::LANES;
  static_assert(32 % L == 0, "a turn of 32 values must be a whole number of registers");

  // The move updates and the output take 64 values a turn, and 32 in a last
  // turn when n is an odd multiple of 32: a whole number of registers on
  // every set and two even on the widest, so that the loop's own count and
  // branch serve several. The count of whole turns is a mask of n (a bound
  // of i0 + 64 <= n costs the output more set-up than the wider turn saves).
  // The inner loops have a constant count, so that the compiler unrolls
  // them; body(i) handles the register at value i.
  template <class Body>
  static void turns(int n, Body body) {
    const int whole = n & ~63;
    int i0 = 0;
    for (; i0 < whole; i0 += 64)
      for (int j = 0, i = i0; j < 64; j += L, i += L) body(i);
    if (i0 < n)
      for (int j = 0, i = i0; j < 32; j += L, i += L) body(i);
  }

  // The move updates' turns: for the built-in network's hidden size, one
  // straight run without a count or a branch (the updates are simple
  // enough to run unrolled without spills; the output is not), any other
  // size as turns above.
  static constexpr int UNROLLED_SIZE = 512;
  template <class Body>
  static void updateTurns(int n, Body body) {
    if (n == UNROLLED_SIZE) {
#pragma GCC unroll 64
      for (int i = 0; i < UNROLLED_SIZE; i += L) body(i);
      return;
    }
    turns(n, body);
  }

  static void addSub(int16_t* out, const int16_t* in, const int16_t* a0, const int16_t* s0, int n) {
    TARQ_REQUIRE(kernelRowsValid(n, {out, in, a0, s0}));
    updateTurns(n, [&](int i) { S::store(out + i, S::sub(S::add(S::load(in + i), S::load(a0 + i)), S::load(s0 + i))); });
  }

  static void addSubSub(int16_t* out, const int16_t* in, const int16_t* a0, const int16_t* s0, const int16_t* s1,
                        int n) {
    TARQ_REQUIRE(kernelRowsValid(n, {out, in, a0, s0, s1}));
    updateTurns(n, [&](int i) {
      const V16 v = S::sub(S::add(S::load(in + i), S::load(a0 + i)), S::load(s0 + i));
      S::store(out + i, S::sub(v, S::load(s1 + i)));
    });
  }

  static void addAddSubSub(int16_t* out, const int16_t* in, const int16_t* a0, const int16_t* a1,
                           const int16_t* s0, const int16_t* s1, int n) {
    TARQ_REQUIRE(kernelRowsValid(n, {out, in, a0, a1, s0, s1}));
    updateTurns(n, [&](int i) {
      const V16 add = S::add(S::load(a0 + i), S::load(a1 + i));
      const V16 sub = S::add(S::load(s0 + i), S::load(s1 + i));
      S::store(out + i, S::sub(S::add(S::load(in + i), add), sub));
    });
  }

  // The two sides in one loop: one count and branch for both, one call.
  static void addSubPair(int16_t* out, const int16_t* in, const int16_t* const* rows, int n) {
    const int16_t *a0 = rows[0], *s0 = rows[1], *a1 = rows[2], *s1 = rows[3];
    TARQ_REQUIRE(kernelRowsValid(n, {out, in, a0, s0, a1, s1}));
    int16_t* const out1 = out + n;
    const int16_t* const in1 = in + n;
    updateTurns(n, [&](int i) {
      S::store(out + i, S::sub(S::add(S::load(in + i), S::load(a0 + i)), S::load(s0 + i)));
      S::store(out1 + i, S::sub(S::add(S::load(in1 + i), S::load(a1 + i)), S::load(s1 + i)));
    });
  }

  static void addSubSubPair(int16_t* out, const int16_t* in, const int16_t* const* rows, int n) {
    const int16_t *a0 = rows[0], *s0 = rows[1], *t0 = rows[2], *a1 = rows[3], *s1 = rows[4], *t1 = rows[5];
    TARQ_REQUIRE(kernelRowsValid(n, {out, in, a0, s0, t0, a1, s1, t1}));
    int16_t* const out1 = out + n;
    const int16_t* const in1 = in + n;
    updateTurns(n, [&](int i) {
      const V16 v0 = S::sub(S::add(S::load(in + i), S::load(a0 + i)), S::load(s0 + i));
      S::store(out + i, S::sub(v0, S::load(t0 + i)));
      const V16 v1 = S::sub(S::add(S::load(in1 + i), S::load(a1 + i)), S::load(s1 + i));
      S::store(out1 + i, S::sub(v1, S::load(t1 + i)));
    });
  }

  // R registers of sums held across the row loop: independent chains of
  // additions instead of one.
  template <int R>
  static void refreshBlock(int16_t* out, const int16_t* bias, const int16_t* const* rows, int count, int i) {
    V16 v[R];
    for (int j = 0; j < R; ++j) v[j] = S::load(bias + i + j * L);
    for (int r = 0; r < count; ++r)
      for (int j = 0; j < R; ++j) v[j] = S::add(v[j], S::load(rows[r] + i + j * L));
    for (int j = 0; j < R; ++j) S::store(out + i + j * L, v[j]);
  }

  static void refresh(int16_t* out, const int16_t* bias, const int16_t* const* rows, int count, int n) {
    TARQ_REQUIRE(kernelRowsValid(n, {out, bias}) && kernelRowListValid(rows, count));
    constexpr int R = 4;
    int i = 0;
    for (; i + R * L <= n; i += R * L) refreshBlock<R>(out, bias, rows, count, i);
    for (; i < n; i += L) refreshBlock<1>(out, bias, rows, count, i);
  }

  template <int R>
  static void updateBlock(int16_t* out, const int16_t* in, const int16_t* const* add, int addCount,
                          const int16_t* const* sub, int subCount, int i) {
    V16 v[R];
    for (int j = 0; j < R; ++j) v[j] = S::load(in + i + j * L);
    for (int r = 0; r < addCount; ++r)
      for (int j = 0; j < R; ++j) v[j] = S::add(v[j], S::load(add[r] + i + j * L));
    for (int r = 0; r < subCount; ++r)
      for (int j = 0; j < R; ++j) v[j] = S::sub(v[j], S::load(sub[r] + i + j * L));
    for (int j = 0; j < R; ++j) S::store(out + i + j * L, v[j]);
  }

  static void update(int16_t* out, const int16_t* in, const int16_t* const* add, int addCount,
                     const int16_t* const* sub, int subCount, int n) {
    constexpr int R = 4;
    int i = 0;
    for (; i + R * L <= n; i += R * L) updateBlock<R>(out, in, add, addCount, sub, subCount, i);
    for (; i < n; i += L) updateBlock<1>(out, in, add, addCount, sub, subCount, i);
  }

  // clamp(x)^2 * w as (clamp(x) * w) * clamp(x): the first product fits 16
  // bits (|w| <= NET_MAX_OUTPUT_WEIGHT), madd forms the second in 32. One
  // sum for both sides: g++ spends a register copy a turn on each sum.
  static int32_t output(const int16_t* us, const int16_t* them, const int16_t* w, int n) {
    TARQ_REQUIRE(kernelRowsValid(n, {us, them, w, w + n}));
    V32 sum = S::zero32();
    turns(n, [&](int i) {
      const V16 a = S::clamp(S::load(us + i)), b = S::clamp(S::load(them + i));
      sum = S::madd(S::madd(sum, S::mul(a, S::load(w + i)), a), S::mul(b, S::load(w + n + i)), b);
    });
    return S::sum32(sum);
  }

  static constexpr NetKernels set = {addSub, addSubSub, addAddSubSub, refresh,
                                     update, output,    addSubPair,   addSubSubPair};
};

}  // namespace tarq::simd
