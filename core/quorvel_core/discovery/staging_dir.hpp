// All-or-nothing archive folders: an archive is unpacked into a temporary
// folder beside its final place and renamed into place in one step once it is
// complete, so that no process ever sees, or reuses, a half-filled folder.
//
// A temporary folder's name is a 0xFF byte and a random suffix, of one length
// whatever the final name (a long final name leaves it room). Final names are
// valid UTF-8, so no archive can ever be given a temporary folder as its own.
// Its process holds a lock on it while filling it; one whose lock can be taken
// was left by a process that died.
#pragma once

#include <expected>
#include <filesystem>

namespace quorvel_core::discovery {

class StagingDir {
 public:
  // A fresh, locked temporary folder for `final_dir`, or the errno of the failure.
  static std::expected<StagingDir, int> create(const std::filesystem::path& final_dir);

  StagingDir(StagingDir&& other) noexcept;
  StagingDir& operator=(StagingDir&&) = delete;
  ~StagingDir();  // removes the folder unless it was moved into place

  // The folder, open for creating files in it.
  int fd() const { return fd_; }

  // Moves the folder into its final place, which must be absent or empty:
  // 0, or the errno of the failure (ENOTEMPTY or EEXIST when another process
  // filled the final place first; the temporary folder is then removed).
  int move_into_place();

 private:
  StagingDir(std::filesystem::path path, std::filesystem::path final_dir, int fd);

  std::filesystem::path path_;
  std::filesystem::path final_dir_;
  int fd_ = -1;
};

// Removes every temporary folder in `extraction_dir` that no living process
// holds, whichever archive it was for: its archive may be gone, or its final
// folder completed by another process, and nothing else would remove it.
void remove_abandoned_staging(const std::filesystem::path& extraction_dir);

}  // namespace quorvel_core::discovery
