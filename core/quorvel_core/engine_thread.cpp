#include "quorvel_core/engine_thread.hpp"

#include <cxxabi.h>

namespace quorvel_core {

namespace {

// Any one of the engine's thread-locals: glibc allocates a library's
// thread-locals for a thread as one block, at the first use of any of them.
thread_local char engine_thread_local;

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

EngineThread::EngineThread() noexcept : numbers_(c_numbers()), previous_(uselocale(numbers_)) {
  take_thread_storage();
}

EngineThread::~EngineThread() {
  uselocale(previous_);
  if (numbers_ != static_cast<locale_t>(0)) freelocale(numbers_);
}

}  // namespace quorvel_core
