// The C++ library of Debian's emscripten (libc++ 14) has no std::atomic_ref
// yet. The WebAssembly build includes this file before every source
// (cmake/emscripten.cmake): it supplies the operations the engine uses,
// load and store, on the compiler's atomic built-ins, which is what a
// complete library does too. Everywhere else it adds nothing.
#pragma once

#include <atomic>

#if defined(__EMSCRIPTEN__) && !defined(__cpp_lib_atomic_ref)
namespace std {

template <typename T>
class atomic_ref {
 public:
  explicit atomic_ref(T& object) : p_(&object) {}
  T load(memory_order order = memory_order_seq_cst) const noexcept { return __atomic_load_n(p_, int(order)); }
  void store(T value, memory_order order = memory_order_seq_cst) const noexcept {
    __atomic_store_n(p_, value, int(order));
  }

 private:
  T* p_;
};

}  // namespace std
#endif
