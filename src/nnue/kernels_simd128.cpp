// WebAssembly SIMD kernels (128-bit vectors): built when the compiler
// targets SIMD (-msimd128), which every current browser and node run; the
// WebAssembly build without it uses the plain C++ ones.
#include "nnue/kernels.h"

#if defined(__wasm_simd128__)

#include "nnue/kernels_vector.h"

namespace tarq {
const NetKernels* const Simd128Kernels = &simd::VectorKernels<simd::Simd128>::set;
}  // namespace tarq

#else

namespace tarq {
const NetKernels* const Simd128Kernels = nullptr;
}  // namespace tarq

#endif
