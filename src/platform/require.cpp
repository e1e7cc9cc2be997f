// The failure path of TARQ_REQUIRE: defined in every build (it costs a few
// bytes) so that objects compiled with and without checks link together.
#include "platform/require.h"

#include <cstdio>
#include <cstdlib>

namespace tarq {

void requireFailed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: required condition failed: %s\n", file, line, condition);
  std::fflush(stderr);
  std::abort();
}

}  // namespace tarq
