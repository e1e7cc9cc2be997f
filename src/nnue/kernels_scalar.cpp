// Plain C++ kernels: the reference the vector versions are tested against,
// and the path of any machine without one. Sums go through unsigned types
// so that wrap-around is defined and equals what the vector units do.
#include <algorithm>

#include "nnue/kernels.h"

namespace tarq {

namespace {

// Computes one value at a time what the vector kernels do in lanes. Row values are reduced modulo
// 2^16 and the output sum modulo 2^32, so the order of additions cannot change a result. The pair
// kernels call the one-side kernels twice, on the two halves of out and in. ScalarKernels gathers
// the functions into the table that netKernels returns for Scalar.
void scalarAddSub(int16_t* out, const int16_t* in, const int16_t* a0, const int16_t* s0, int n) {
  TARQ_REQUIRE(kernelRowsValid(n, {out, in, a0, s0}));
  for (int i = 0; i < n; ++i) out[i] = int16_t(uint16_t(in[i] + a0[i] - s0[i]));
}

void scalarAddSubSub(int16_t* out, const int16_t* in, const int16_t* a0, const int16_t* s0, const int16_t* s1,
                     int n) {
  TARQ_REQUIRE(kernelRowsValid(n, {out, in, a0, s0, s1}));
  for (int i = 0; i < n; ++i) out[i] = int16_t(uint16_t(in[i] + a0[i] - s0[i] - s1[i]));
}

void scalarAddAddSubSub(int16_t* out, const int16_t* in, const int16_t* a0, const int16_t* a1, const int16_t* s0,
                        const int16_t* s1, int n) {
  TARQ_REQUIRE(kernelRowsValid(n, {out, in, a0, a1, s0, s1}));
  // The operands are promoted to int, where five int16 values cannot overflow; only the cast
  // wraps, as in 32767 + 1 giving -32768.
  for (int i = 0; i < n; ++i) out[i] = int16_t(uint16_t(in[i] + a0[i] + a1[i] - s0[i] - s1[i]));
}

void scalarRefresh(int16_t* out, const int16_t* bias, const int16_t* const* rows, int count, int n) {
  TARQ_REQUIRE(kernelRowsValid(n, {out, bias}) && kernelRowListValid(rows, count));
  for (int i = 0; i < n; ++i) {
    uint16_t v = uint16_t(bias[i]);
    for (int r = 0; r < count; ++r) v = uint16_t(v + uint16_t(rows[r][i]));
    out[i] = int16_t(v);
  }
}

void scalarUpdate(int16_t* out, const int16_t* in, const int16_t* const* add, int addCount,
                  const int16_t* const* sub, int subCount, int n) {
  for (int i = 0; i < n; ++i) {
    uint16_t v = uint16_t(in[i]);
    for (int r = 0; r < addCount; ++r) v = uint16_t(v + uint16_t(add[r][i]));
    // The difference may be negative as an int; the cast brings it back modulo 2^16, so 0 - 1
    // becomes 65535 and is stored as -1.
    for (int r = 0; r < subCount; ++r) v = uint16_t(v - uint16_t(sub[r][i]));
    out[i] = int16_t(v);
  }
}

int32_t scalarOutput(const int16_t* us, const int16_t* them, const int16_t* w, int n) {
  TARQ_REQUIRE(kernelRowsValid(n, {us, them, w, w + n}));
  uint32_t sum = 0;
  for (int i = 0; i < n; ++i) {
    const uint32_t a = uint32_t(std::clamp<int>(us[i], 0, 255)), b = uint32_t(std::clamp<int>(them[i], 0, 255));
    // Going through int32_t sign-extends the weight before it turns unsigned. With a = 10 and w =
    // -3 the product is 2^32 - 300, which the final cast reads as -300.
    sum += a * a * uint32_t(int32_t(w[i])) + b * b * uint32_t(int32_t(w[n + i]));
  }
  return int32_t(sum);
}

void scalarAddSubPair(int16_t* out, const int16_t* in, const int16_t* const* rows, int n) {
  // The first call writes only the first n values, so the second still finds its input intact when
  // out equals in.
  scalarAddSub(out, in, rows[0], rows[1], n);
  scalarAddSub(out + n, in + n, rows[2], rows[3], n);
}

// Three rows a side, one added and two removed, so the second side starts at rows[3].
void scalarAddSubSubPair(int16_t* out, const int16_t* in, const int16_t* const* rows, int n) {
  scalarAddSubSub(out, in, rows[0], rows[1], rows[2], n);
  scalarAddSubSub(out + n, in + n, rows[3], rows[4], rows[5], n);
}

}  // namespace

// The initialisers are positional and must follow the field order of NetKernels. The last two
// share a type, so the compiler would not notice them swapped.
const NetKernels ScalarKernels = {scalarAddSub,  scalarAddSubSub, scalarAddAddSubSub, scalarRefresh,
                                   scalarUpdate,  scalarOutput,    scalarAddSubPair,   scalarAddSubSubPair};

}  // namespace tarq
