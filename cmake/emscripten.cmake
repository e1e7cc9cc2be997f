# WebAssembly build with Debian's emscripten (apt-get install emscripten):
#   cmake -S . -B build-wasm -DCMAKE_TOOLCHAIN_FILE=cmake/emscripten.cmake
# gives build-wasm/tarq.js with tarq.wasm and tarq.worker.js beside it: the
# engine for a Web Worker or node (see src/platform/platform_wasm.js). The
# search runs on pthreads, which need SharedArrayBuffer: a page serves
# these files cross-origin isolated (COOP same-origin, COEP require-corp).
set(TARQ_EMSCRIPTEN_ROOT "/usr/share/emscripten" CACHE PATH "Emscripten installation")
include(${TARQ_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake)

# Debian's emcc runs its JavaScript optimiser under node with the acorn
# parser from node-acorn, which a node from elsewhere does not look for.
if(EXISTS /usr/share/nodejs/acorn)
  set(ENV{NODE_PATH} "/usr/share/nodejs")
  set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
endif()

option(TARQ_WASM_SIMD "Use WebAssembly SIMD (128-bit vectors)" ON)
set(tarq_wasm_flags "-pthread")
if(TARQ_WASM_SIMD)
  string(APPEND tarq_wasm_flags " -msimd128")
endif()
get_filename_component(tarq_source_dir "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_CXX_FLAGS_INIT "${tarq_wasm_flags} -include ${tarq_source_dir}/src/platform/atomic_ref_compat.h")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${tarq_wasm_flags}")
