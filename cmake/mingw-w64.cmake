# Cross-compilation to 64-bit Windows with the mingw-w64 toolchain (the
# "posix" thread-model variant, whose libstdc++ has std::thread and friends).
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# The executable is linked statically, so it needs no DLL beyond the ones
# every Windows installation has.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TARQ_MINGW_PREFIX x86_64-w64-mingw32 CACHE STRING "mingw-w64 target triplet")
find_program(TARQ_MINGW_CXX NAMES ${TARQ_MINGW_PREFIX}-g++-posix ${TARQ_MINGW_PREFIX}-g++ REQUIRED)
find_program(TARQ_MINGW_CC NAMES ${TARQ_MINGW_PREFIX}-gcc-posix ${TARQ_MINGW_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${TARQ_MINGW_CXX})
if(TARQ_MINGW_CC)
  set(CMAKE_C_COMPILER ${TARQ_MINGW_CC})
endif()
find_program(CMAKE_RC_COMPILER NAMES ${TARQ_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TARQ_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No libgcc, libstdc++ or winpthread DLLs next to the executable.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Tests and benchmarks need the host (gtest, fork/exec harness); they are
# built by the native build only.
set(TARQ_TESTS OFF CACHE BOOL "Build the tests" FORCE)
set(TARQ_BENCH OFF CACHE BOOL "Build the benchmarks" FORCE)
