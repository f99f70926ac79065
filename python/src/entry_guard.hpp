// Every entry point from the interpreter runs its body through `guarded`, so
// that no C++ exception leaves the module: memory exhaustion becomes
// MemoryError, anything else RuntimeError.
#pragma once

#include "py_text.hpp"

#include <exception>
#include <new>

namespace quorvel_py {

template <typename Body>
auto guarded(Body&& body) noexcept -> decltype(body()) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& error) {
    raise(PyExc_RuntimeError, error.what());
  } catch (...) {
    raise(PyExc_RuntimeError, "unexpected C++ exception");
  }
  return {};
}

}  // namespace quorvel_py
