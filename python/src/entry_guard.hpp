// Every entry point from the interpreter runs its body through `guarded`, so
// that no C++ exception leaves the module: memory exhaustion becomes
// MemoryError, anything else RuntimeError. The body runs as engine code
// (quorvel_core/engine_thread.hpp): in the "C" locale on this thread, and
// with its thread-local storage taken before any throw needs it.
#pragma once

#include "py_text.hpp"
#include "quorvel_core/engine_thread.hpp"

#include <exception>
#include <new>

namespace quorvel_py {

template <typename Body>
auto guarded(Body&& body) noexcept -> decltype(body()) {
  const quorvel_core::EngineThread engine_thread;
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

// Runs the host's signal handlers, which are the host's own code, in the
// host's own locale: true when one raised (Ctrl-C), its exception then set.
inline bool signal_handler_raised() {
  const quorvel_core::HostLocale host_locale;
  return PyErr_CheckSignals() != 0;
}

}  // namespace quorvel_py
