// What /proc says of a process (or of one of its threads): its state, parent,
// process group and session, read from its stat line; and an owned handle on
// a /proc directory, closed however its reader leaves.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <memory>
#include <optional>

namespace quorvel_runner::process {

struct ProcStat {
  char state;  // R, S, D, T, t, Z, X...
  pid_t parent;
  pid_t group;
  pid_t session;

  bool ended() const { return state == 'Z' || state == 'X'; }
};

// From a stat file such as "/proc/<pid>/stat" or "/proc/<pid>/task/<tid>/stat";
// none once the process is gone. Allocates nothing.
std::optional<ProcStat> read_proc_stat(const char* stat_path) noexcept;
std::optional<ProcStat> read_proc_stat(pid_t pid) noexcept;

using DirHandle = std::unique_ptr<DIR, int (*)(DIR*)>;

// An open directory, or an empty handle when it cannot be opened.
inline DirHandle open_dir(const char* path) { return DirHandle(::opendir(path), ::closedir); }

// The pid a /proc entry names; none for entries that are not a process.
std::optional<pid_t> pid_of_entry(const dirent& entry) noexcept;

}  // namespace quorvel_runner::process
