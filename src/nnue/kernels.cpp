// Choice of the kernel version: the processor is asked once, at start-up
// or on first use.
#include "nnue/kernels.h"

#include "platform/require.h"

#include <initializer_list>

namespace tarq {

bool simdLevelSupported(SimdLevel level) {
  switch (level) {
    case SimdLevel::Scalar: return true;
    case SimdLevel::Sse2: return Sse2Kernels != nullptr;
    case SimdLevel::Avx2:
#if defined(__x86_64__)
      return Avx2Kernels != nullptr && __builtin_cpu_supports("avx2");
#else
      return false;
#endif
    case SimdLevel::Neon: return NeonKernels != nullptr;
  }
  return false;
}

SimdLevel bestSimdLevel() {
  for (SimdLevel l : {SimdLevel::Avx2, SimdLevel::Neon, SimdLevel::Sse2})
    if (simdLevelSupported(l)) return l;
  return SimdLevel::Scalar;
}

const char* simdLevelName(SimdLevel level) {
  switch (level) {
    case SimdLevel::Scalar: return "scalar";
    case SimdLevel::Sse2: return "sse2";
    case SimdLevel::Avx2: return "avx2";
    case SimdLevel::Neon: return "neon";
  }
  return "?";
}

const NetKernels& netKernels(SimdLevel level) {
  TARQ_REQUIRE(simdLevelSupported(level));
  switch (level) {
    case SimdLevel::Sse2: return *Sse2Kernels;
    case SimdLevel::Avx2: return *Avx2Kernels;
    case SimdLevel::Neon: return *NeonKernels;
    case SimdLevel::Scalar: break;
  }
  return ScalarKernels;
}

}  // namespace tarq
