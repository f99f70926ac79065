// How many workers fit in the grading process's descriptor limit. A worker
// runs one child at a time, so its peak is what one child costs while it
// starts (process/spawn.hpp). What the soft RLIMIT_NOFILE leaves free when the
// run starts, less a reserve for the run itself and for the host, is shared
// out among the workers: a bound of ours never makes a student's child fail
// to start.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "quorvel_runner/process/spawn.hpp"

namespace quorvel_runner::orchestrator {

inline constexpr std::size_t kDescriptorsPerWorker = process::kDescriptorsPerChild;
// The run's own: the pool's cancellation event, and the calling thread's walk
// over /proc when a stop kills what children left in their groups (the
// directory, a stat file and a process descriptor at once).
inline constexpr std::size_t kRunDescriptors = 4;
// For the host, whose threads and signal handlers may open files meanwhile.
inline constexpr std::size_t kHostDescriptors = 4;
// Free descriptors that one worker needs, with the reserve.
inline constexpr std::size_t kDescriptorsForOneWorker = kRunDescriptors + kHostDescriptors + kDescriptorsPerWorker;

struct DescriptorRoom {
  std::size_t soft_limit;
  // Descriptor numbers below the soft limit that are not open: how many more
  // descriptors the process can open. One opened above the limit before it
  // was lowered takes no room.
  std::size_t free;
};

// The room now; none when the limit or the open descriptors cannot be told.
std::optional<DescriptorRoom> descriptor_room();

// How many workers fit in `free` descriptors beside the reserve; 0 when not
// even one does.
std::size_t workers_within(std::size_t free);

// Why a run cannot start in `room`: "Too few free file descriptors to grade:
// the soft limit of 16 open files (ulimit -n) leaves 11 free, and one student
// at a time needs 17".
std::string too_few_descriptors_text(const DescriptorRoom& room);

}  // namespace quorvel_runner::orchestrator
