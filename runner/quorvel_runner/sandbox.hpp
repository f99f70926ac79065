// The limit step of sandboxed children: five resource limits lowered in the
// child between process creation and the start of the interpreter.
#pragma once

#include <sys/resource.h>

namespace quorvel_runner::sandbox {

// Values already in the units the kernel takes.
struct SandboxLimits {
  rlim_t cpu_secs = 0;
  rlim_t file_size_bytes = 0;
  rlim_t open_files = 0;
  rlim_t processes = 0;
  rlim_t address_space_bytes = 0;
};

// Sets soft = hard for CPU, file size, open files, processes and address
// space, in that order. A limit that cannot be set is skipped; the step
// always succeeds. Async-signal-safe: it runs in a vfork-style child.
void apply_sandbox(const SandboxLimits& limits) noexcept;

}  // namespace quorvel_runner::sandbox
