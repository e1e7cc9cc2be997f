// AVX-512 kernels (the F and BW subsets: 512-bit registers of int16 lanes),
// compiled for that target whatever the build's and only called after the
// processor said it has both (nnue/kernels.cpp).
#include "nnue/kernels.h"

#if defined(__x86_64__)

#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw")
#include "nnue/kernels_vector.h"

namespace tarq {
const NetKernels* const Avx512Kernels = &simd::VectorKernels<simd::Avx512>::set;
}  // namespace tarq
#pragma GCC pop_options

#else

namespace tarq {
const NetKernels* const Avx512Kernels = nullptr;
}  // namespace tarq

#endif
