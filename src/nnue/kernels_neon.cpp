// aarch64 kernels: NEON is part of every aarch64 processor, so no run-time
// check is needed.
#include "nnue/kernels.h"

#if defined(__aarch64__)

#include "nnue/kernels_vector.h"

namespace tarq {
const NetKernels* const NeonKernels = &simd::VectorKernels<simd::Neon>::set;
}  // namespace tarq

#else

namespace tarq {
const NetKernels* const NeonKernels = nullptr;
}  // namespace tarq

#endif
