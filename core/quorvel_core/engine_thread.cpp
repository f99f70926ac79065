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

// The thread's current locale with its numbers those of "C"; else the plain
// "C" locale, which glibc hands out without allocating.
locale_t c_numbers() noexcept {
  if (const locale_t current = duplocale(uselocale(static_cast<locale_t>(0)))) {
    if (const locale_t numbers = newlocale(LC_NUMERIC_MASK, "C", current)) return numbers;
    freelocale(current);
  }
  return newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
}

}  // namespace

EngineThread::EngineThread() noexcept
    : numbers_(c_numbers()), previous_(uselocale(numbers_)), outer_(std::exchange(innermost, this)) {
  take_thread_storage();
}

EngineThread::~EngineThread() {
  innermost = outer_;
  uselocale(previous_);
  if (numbers_ != static_cast<locale_t>(0)) freelocale(numbers_);
}

HostLocale::HostLocale() noexcept
    : engine_(innermost ? uselocale(innermost->previous_) : uselocale(static_cast<locale_t>(0))) {}

HostLocale::~HostLocale() { uselocale(engine_); }

}  // namespace quorvel_core
