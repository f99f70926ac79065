#include "quorvel_core/discovery/staging_dir.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <random>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace quorvel_core::discovery {

namespace fs = std::filesystem;

namespace {

// Never part of valid UTF-8, and so of no final folder's name.
constexpr char staging_mark = '\xFF';

std::uint64_t random_number() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  // A forked child continues its parent's sequence; its own id tells them apart.
  return generator() ^ static_cast<std::uint64_t>(::getpid());
}

int open_locked(const fs::path& dir, int lock_mode) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  int locked;
  do {
    locked = ::flock(fd, lock_mode);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool still_linked(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 && status.st_nlink > 0;
}

}  // namespace

StagingDir::StagingDir(fs::path path, fs::path final_dir, int fd)
    : path_(std::move(path)), final_dir_(std::move(final_dir)), fd_(fd) {}

StagingDir::StagingDir(StagingDir&& other) noexcept
    : path_(std::move(other.path_)), final_dir_(std::move(other.final_dir_)), fd_(std::exchange(other.fd_, -1)) {}

StagingDir::~StagingDir() {
  if (fd_ < 0) return;
  try {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  } catch (...) {
    // Out of memory: the folder stays, unlocked, for the next discovery of its submissions folder.
  }
  ::close(fd_);
}

std::expected<StagingDir, int> StagingDir::create(const fs::path& final_dir) {
  const fs::path parent = final_dir.parent_path();
  while (true) {
    fs::path path = parent / fmt::format("{}{:016x}", staging_mark, random_number());
    if (::mkdir(path.c_str(), 0777) != 0) {
      if (errno == EEXIST) continue;
      return std::unexpected(errno);
    }
    // Another process's clean-up may take the folder between its creation and
    // the lock; it is then gone, and a new one is made.
    const int fd = open_locked(path, LOCK_EX);
    if (fd < 0) {
      const int error = errno;
      if (error == ENOENT) continue;
      std::error_code ignored;
      fs::remove(path, ignored);
      return std::unexpected(error);
    }
    if (!still_linked(fd)) {
      ::close(fd);
      continue;
    }
    return StagingDir(std::move(path), final_dir, fd);
  }
}

int StagingDir::move_into_place() {
  if (::rename(path_.c_str(), final_dir_.c_str()) != 0) return errno;
  ::close(std::exchange(fd_, -1));
  return 0;
}

void remove_abandoned_staging(const fs::path& extraction_dir) {
  std::vector<fs::path> found;
  std::error_code error;
  for (fs::directory_iterator listing(extraction_dir, error), end; !error && listing != end;
       listing.increment(error)) {
    if (listing->path().filename().native().find(staging_mark) != std::string::npos) found.push_back(listing->path());
  }
  for (const auto& path : found) {
    // Names are never reused, so a folder renamed into place meanwhile is out of reach.
    const int fd = open_locked(path, LOCK_EX | LOCK_NB);
    if (fd < 0) continue;  // being filled by a living process, or gone
    std::error_code ignored;
    fs::remove_all(path, ignored);
    ::close(fd);
  }
}

}  // namespace quorvel_core::discovery
