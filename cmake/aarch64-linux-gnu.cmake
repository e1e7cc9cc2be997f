# Cross-compilation to 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu.
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
# The engine is linked statically, so it runs on any aarch64 Linux whatever
# its C++ library; the tests run under qemu-aarch64 with the cross sysroot.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(TARQ_CROSS_PREFIX aarch64-linux-gnu CACHE STRING "Cross toolchain triplet")
find_program(TARQ_CROSS_CXX NAMES ${TARQ_CROSS_PREFIX}-g++ ${TARQ_CROSS_PREFIX}-g++-12 REQUIRED)
find_program(TARQ_CROSS_CC NAMES ${TARQ_CROSS_PREFIX}-gcc ${TARQ_CROSS_PREFIX}-gcc-12)
set(CMAKE_CXX_COMPILER ${TARQ_CROSS_CXX})
if(TARQ_CROSS_CC)
  set(CMAKE_C_COMPILER ${TARQ_CROSS_CC})
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${TARQ_CROSS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(TARQ_STATIC ON CACHE BOOL "Link the engine statically" FORCE)

# ctest runs the test programs through the emulator when there is one.
find_program(TARQ_QEMU NAMES qemu-aarch64-static qemu-aarch64)
if(TARQ_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TARQ_QEMU} -L /usr/${TARQ_CROSS_PREFIX})
endif()
