// AVX2 kernels, compiled for AVX2 whatever the build's target, so that the
// baseline build still runs everywhere: they are only called after the
// processor said it has AVX2 (nnue/kernels.cpp).
#include "nnue/kernels.h"

#if defined(__x86_64__)

#pragma GCC push_options
#pragma GCC target("avx2")
#include "nnue/kernels_vector.h"

namespace tarq {
const NetKernels* const Avx2Kernels = &simd::VectorKernels<simd::Avx2>::set;
}  // namespace tarq
#pragma GCC pop_options

#else

namespace tarq {
const NetKernels* const Avx2Kernels = nullptr;
}  // namespace tarq

#endif
