/*
 * Describes how a harness run ended when its result is incomplete: the status text, then as much
 * of its kept standard error as the remaining room in the budget allows.
 */
#include "quorvel_runner/harness_ending.hpp"

#include <fmt/format.h>

#include "quorvel_core/text/cut.hpp"
#include "quorvel_core/text/utf8.hpp"

namespace quorvel_runner::python {

std::optional<std::string> unfinished_harness_details(const process::Exited& exited, std::size_t budget) {
  if (exited.result_bytes.ends_with('\n') && exited.status.success()) return std::nullopt;
  std::string details = fmt::format("The harness ended with {} before writing its result.", exited.status.text());
  if (exited.stderr_size == 0) return details;
  details += "\nStandard error:\n";
  // Once the text reaches the budget, no standard error is added.
  if (details.size() >= budget) return details;
  details += quorvel_core::text::decode_lossy(
      quorvel_core::text::cut_front(exited.stderr_bytes, exited.stderr_size, budget - details.size()));
  return details;
}

}  // namespace quorvel_runner::python
