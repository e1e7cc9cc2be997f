#include "app/engine.h"

#include <cstdio>

namespace tarq {

int runEngine(int, char**) {
  std::fputs("Tarq 2.00 x64\r\n", stdout);
  return 0;
}

}  // namespace tarq
