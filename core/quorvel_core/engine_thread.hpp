// What a thread needs before it runs engine code: every worker thread holds
// an EngineThread for its whole life, and every call from the interpreter for
// the call's length.
//
// Locale: the C library reads and writes numbers (the JSON parser's decimal
// point, Lua's conversions), sorts characters into classes (Lua's %a) and
// words its error texts by the locale, which a host's setlocale changes for
// every thread at once. The scope gives its thread the "C" locale for its
// length through uselocale, which touches no other thread, and puts the
// thread's own locale back at its end.
//
// Thread-local storage: in a module loaded by dlopen, glibc allocates each
// thread's share of a library's thread-locals at the thread's first use of
// them, and ends the process when that allocation fails. The C++ runtime's
// exception globals are among them, first used by the thread's first throw,
// which under memory pressure is a bad_alloc. The scope takes that storage
// for the engine's own thread-locals and the runtime's before any work, while
// there is memory to take it.
#pragma once

#include <locale.h>

namespace quorvel_core {

class EngineThread {
 public:
  EngineThread() noexcept;
  ~EngineThread();
  EngineThread(const EngineThread&) = delete;
  EngineThread& operator=(const EngineThread&) = delete;

 private:
  friend class HostLocale;

  locale_t previous_;
  const EngineThread* outer_;  // the scope this one is nested in, if any
  locale_t host_;              // the thread's locale before its outermost scope
};

// For the host's own code that runs inside an EngineThread's scope (a Python
// signal handler): the locale the thread had before its outermost scope, for
// this scope's length. Outside any EngineThread it changes nothing.
class HostLocale {
 public:
  HostLocale() noexcept;
  ~HostLocale();
  HostLocale(const HostLocale&) = delete;
  HostLocale& operator=(const HostLocale&) = delete;

 private:
  locale_t engine_;
};

}  // namespace quorvel_core
