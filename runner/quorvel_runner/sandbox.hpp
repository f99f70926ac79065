// The limit step of sandboxed children: five resource limits lowered in the
// child between process creation and the start of the interpreter.
#pragma once

#include <sys/resource.h>

#include <cstdint>

namespace quorvel_runner::sandbox {

inline constexpr std::uint64_t mib = 1024 * 1024;

// The largest file a sandboxed child may write, in MiB; what a child may
// write to a collected stream is bounded by the same figure.
inline constexpr std::uint64_t file_size_limit_mb = 10;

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
