// Choice of the kernel version: the processor is asked once, at start-up
// or on first use.
#include "nnue/kernels.h"

#include "platform/require.h"

#include <initializer_list>

namespace tarq {

// Decides which kernel table may run and hands it out. A level is supported when its table pointer
// is non-null and, for AVX2 and AVX-512, the processor also reports the features. bestSimdLevel
// takes the first supported level of a preference list, chooseSimdLevel lets a name override that
// choice, and netKernels turns the level into its table. Scalar passes without a test, so a choice
// can always be made.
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
    case SimdLevel::Avx512:
#if defined(__x86_64__)
      // The BW subset has the int16 lanes; F the registers themselves.
      return Avx512Kernels != nullptr && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
#else
      return false;
#endif
    case SimdLevel::Neon: return NeonKernels != nullptr;
    case SimdLevel::Simd128: return Simd128Kernels != nullptr;
  }
  return false;
}

SimdLevel bestSimdLevel() {
  // The list order is the preference: with AVX2 but no AVX-512, Avx2 is returned before Sse2 is
  // looked at.
  for (SimdLevel l : {SimdLevel::Avx512, SimdLevel::Avx2, SimdLevel::Neon, SimdLevel::Simd128, SimdLevel::Sse2})
    if (simdLevelSupported(l)) return l;
  return SimdLevel::Scalar;
}

const char* simdLevelName(SimdLevel level) {
  switch (level) {
    case SimdLevel::Scalar: return "scalar";
    case SimdLevel::Sse2: return "sse2";
    case SimdLevel::Avx2: return "avx2";
    case SimdLevel::Avx512: return "avx512";
    case SimdLevel::Neon: return "neon";
    case SimdLevel::Simd128: return "simd128";
  }
  return "?";
}

namespace {

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool sameIgnoringCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (lowerAscii(*a) != lowerAscii(*b)) return false;
  // The loop stops at the shorter text's end, so equality needs both to have ended: "avx" against
  // "avx2" compares 0 with '2' and fails.
  return *a == *b;
}

}  // namespace

bool simdLevelFromName(const char* name, SimdLevel& level) {
  for (SimdLevel l : {SimdLevel::Scalar, SimdLevel::Sse2, SimdLevel::Avx2, SimdLevel::Avx512, SimdLevel::Neon})
    if (name && sameIgnoringCase(name, simdLevelName(l))) {
      // Written only on a match; a null or unknown name leaves the caller's level as it was.
      level = l;
      return true;
    }
  return false;
}

SimdLevel chooseSimdLevel(const char* requested, const char** why) {
  *why = nullptr;
  if (!requested) return bestSimdLevel();
  SimdLevel level;
  // level is uninitialised until this succeeds, so the support test comes second. Either failure
  // sets *why and falls through to the best level.
  if (!simdLevelFromName(requested, level))
    *why = "unknown instruction set (scalar, sse2, avx2, avx512 or neon)";
  else if (!simdLevelSupported(level))
    *why = "not supported by this processor or build";
  else
    return level;
  return bestSimdLevel();
}

const NetKernels& netKernels(SimdLevel level) {
  // Checked before the switch because an unsupported level's pointer may be null, and it is
  // dereferenced below.
  TARQ_REQUIRE(simdLevelSupported(level));
  switch (level) {
    case SimdLevel::Sse2: return *Sse2Kernels;
    case SimdLevel::Avx2: return *Avx2Kernels;
    case SimdLevel::Avx512: return *Avx512Kernels;
    case SimdLevel::Neon: return *NeonKernels;
    case SimdLevel::Simd128: return *Simd128Kernels;
    case SimdLevel::Scalar: break;
  }
  return ScalarKernels;
}

}  // namespace tarq
