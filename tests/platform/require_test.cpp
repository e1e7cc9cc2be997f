#include "platform/require.h"

#include <gtest/gtest.h>

namespace tarq {
namespace {

// The checks sit at the entry of hot functions: in a normal build they must
// cost nothing, so the condition is never run; with TARQ_ASSERTS a false one
// must stop the process and say where.
TEST(Require, ChecksOnlyWhereAssertionsAreOn) {
  int evaluated = 0;
  TARQ_REQUIRE(++evaluated > 0);
#if defined(TARQ_ASSERTS) && TARQ_ASSERTS
  EXPECT_EQ(evaluated, 1);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(TARQ_REQUIRE(evaluated == 2), "require_test.cpp:[0-9]+: required condition failed: evaluated == 2");
#else
  EXPECT_EQ(evaluated, 0);
  TARQ_REQUIRE(evaluated == 2);  // false, and harmless
#endif
}

}  // namespace
}  // namespace tarq
