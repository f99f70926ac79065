#include "quorvel_runner/process/exit_status.hpp"

#include <fmt/format.h>
#include <string.h>
#include <sys/wait.h>

namespace quorvel_runner::process {

bool ExitStatus::success() const { return code() == 0; }

std::optional<int> ExitStatus::code() const {
  if (known && WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  return std::nullopt;
}

std::optional<int> ExitStatus::signal() const {
  if (known && WIFSIGNALED(wait_status)) return WTERMSIG(wait_status);
  return std::nullopt;
}

std::string ExitStatus::text() const {
  if (!known) return "exit status unknown (reaped outside the engine)";
  if (auto exit_code = code()) return fmt::format("exit status: {}", *exit_code);
  if (auto number = signal()) {
    if (const char* name = ::sigabbrev_np(*number)) return fmt::format("signal: {} (SIG{})", *number, name);
    return fmt::format("signal: {}", *number);
  }
  return fmt::format("wait status: {}", wait_status);
}

}  // namespace quorvel_runner::process
