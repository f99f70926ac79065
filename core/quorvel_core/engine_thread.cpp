#include "quorvel_core/engine_thread.hpp"

#include <cxxabi.h>

#include <utility>

namespace quorvel_core {

namespace {

// Any one of the engine's thread-locals: glibc allocates a library's
// thread-locals for a thread as one block, at the first use of any of them.
thread_local char engine_thread_local;

// The innermost EngineThread of this thread.
thread_local const EngineThread* innermost = nullptr;

void take_thread_storage() noexcept {
  // Each kept where the compiler must store it, so that it is looked up.
  [[maybe_unused]] char* volatile engine_block = &engine_thread_local;
  [[maybe_unused]] void* volatile runtime_globals = abi::__cxa_get_globals();
}

}  // namespace

EngineThread::EngineThread() noexcept
    // glibc hands out its built-in "C" locale without allocating; freeing it
    // does nothing.
    : previous_(uselocale(newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0)))),
      outer_(std::exchange(innermost, this)),
      host_(outer_ ? outer_->host_ : previous_) {
  take_thread_storage();
}

EngineThread::~EngineThread() {
  innermost = outer_;
  uselocale(previous_);
}

HostLocale::HostLocale() noexcept
    : engine_(innermost ? uselocale(innermost->host_) : uselocale(static_cast<locale_t>(0))) {}

HostLocale::~HostLocale() { uselocale(engine_); }

}  // namespace quorvel_core
