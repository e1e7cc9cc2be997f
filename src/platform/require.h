// Checked preconditions. A header states under REQUIRES what its caller
// must guarantee; TARQ_REQUIRE(condition) at the function's entry checks it
// in a build configured with -DTARQ_ASSERTS=ON (CI runs the unit tests in
// one), where a false condition prints the file, line and condition on
// stderr and aborts, so that a debugger or sanitizer shows the caller.
//
// In every other build it compiles to nothing: the condition is only
// type-checked (an unevaluated operand), never run, so a check may cost
// what it likes and the hot paths stay as they are.
#pragma once

namespace tarq {
[[noreturn]] void requireFailed(const char* condition, const char* file, int line);
}  // namespace tarq

#if defined(TARQ_ASSERTS) && TARQ_ASSERTS

#define TARQ_REQUIRE(condition) \
  ((condition) ? static_cast<void>(0) : ::tarq::requireFailed(#condition, __FILE__, __LINE__))

#else

#define TARQ_REQUIRE(condition) static_cast<void>(sizeof(!(condition)))

#endif
