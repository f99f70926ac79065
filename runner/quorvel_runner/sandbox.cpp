#include "quorvel_runner/sandbox.hpp"

namespace quorvel_runner::sandbox {

namespace {

// Runs in the child sharing the parent's memory: no allocation, no sanitizer
// bookkeeping on the borrowed stack.
[[gnu::no_sanitize_address, gnu::no_sanitize_undefined]] void lower(int resource, rlim_t value) noexcept {
  const rlimit limit{value, value};
  (void)::setrlimit(resource, &limit);
}

}  // namespace

[[gnu::no_sanitize_address, gnu::no_sanitize_undefined]] void apply_sandbox(const SandboxLimits& limits) noexcept {
  lower(RLIMIT_CPU, limits.cpu_secs);
  lower(RLIMIT_FSIZE, limits.file_size_bytes);
  lower(RLIMIT_NOFILE, limits.open_files);
  lower(RLIMIT_NPROC, limits.processes);
  lower(RLIMIT_AS, limits.address_space_bytes);
}

}  // namespace quorvel_runner::sandbox
