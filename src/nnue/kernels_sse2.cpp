// SSE2 kernels: part of every x86-64 processor, so the baseline build's
// vector path.
#include "nnue/kernels.h"

#if defined(__x86_64__)

#include "nnue/kernels_vector.h"

namespace tarq {
const NetKernels* const Sse2Kernels = &simd::VectorKernels<simd::Sse2>::set;
}  // namespace tarq

#else

namespace tarq {
const NetKernels* const Sse2Kernels = nullptr;
}  // namespace tarq

#endif
