// How a reaped child ended, and the usual text of it.
#pragma once

#include <optional>
#include <string>

namespace quorvel_runner::process {

struct ExitStatus {
  int wait_status = 0;  // as waitpid reports it

  bool success() const;
  std::optional<int> code() const;    // when it exited
  std::optional<int> signal() const;  // when a signal ended it
  // "exit status: 1" or "signal: 9 (SIGKILL)".
  std::string text() const;
};

}  // namespace quorvel_runner::process
