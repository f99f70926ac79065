#include "quorvel_core/discovery/archive_extraction.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fmt/format.h>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "quorvel_core/text/utf8.hpp"
#include "quorvel_core/nul_path.hpp"
#include "quorvel_core/os_error.hpp"
#include "quorvel_core/stderr_line.hpp"
#include "quorvel_core/discovery/archive_directory.hpp"
#include "quorvel_core/discovery/archive_view.hpp"
#include "quorvel_core/discovery/entry_names.hpp"
#include "quorvel_core/discovery/name_parts.hpp"
#include "quorvel_core/discovery/safe_path.hpp"
#include "quorvel_core/discovery/staging_dir.hpp"

namespace quorvel_core::discovery {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t max_entry_bytes = 5'000'000;
constexpr std::uint64_t max_archive_bytes = 50'000'000;
constexpr std::size_t max_archive_files = 100;
// Records that unpack nothing (folders, hidden names) still cost a look each;
// ten per file an archive may give leaves room for any real archive's. Only
// these are read at all, however many the archive declares.
constexpr std::size_t max_archive_records = 10 * max_archive_files;

struct EntryCloser {
  void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using Entry = std::unique_ptr<zip_file_t, EntryCloser>;

struct FileCloser {
  int fd;
  ~FileCloser() {
    if (fd >= 0) ::close(fd);
  }
};

bool is_zip_name(std::string_view name) {
  const auto extension = name_extension(name);
  if (!extension || extension->size() != 3) return false;
  std::string lower(*extension);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower == "zip";
}

// "." and ".." would make the archive directory the extraction directory or D
// itself, so they count as missing stems.
std::string archive_dir_name(std::string_view archive_name) {
  const auto stem = name_stem(archive_name);
  if (stem.empty() || stem == "." || stem == ".." || !text::is_valid_utf8(stem)) return "unknown";
  return std::string(stem);
}

bool lists_an_entry(const fs::path& dir) {
  std::error_code error;
  const fs::directory_iterator listing(dir, error);
  return !error && listing != fs::directory_iterator();
}

// Creates `dir` and its missing parents; 0 or the errno of the failure.
// An existing file in its place is an error (EEXIST), not a success.
int create_dir_all(const fs::path& dir) {
  if (dir.empty()) return 0;
  if (::mkdir(dir.c_str(), 0777) == 0) return 0;
  int error = errno;
  if (error == ENOENT && dir.has_parent_path() && dir.parent_path() != dir) {
    if (const int parent_error = create_dir_all(dir.parent_path()); parent_error != 0) return parent_error;
    if (::mkdir(dir.c_str(), 0777) == 0) return 0;
    error = errno;
  }
  struct stat status {};
  if (error == EEXIST && ::stat(dir.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return 0;
  return error;
}

// The whole decompressed content, or none when reading fails, the integrity
// check fails, or the entry yields more or fewer bytes than its declared size:
// the declared size is only the archive's claim, and the limits rest on it.
// Every read adds to `work` the bytes it inflated, but at least the entry's
// compressed size, whether it succeeds or fails: a stream of empty blocks makes
// the library read all of it while it inflates nothing.
std::optional<std::string> read_entry(zip_file_t* entry, const zip_stat_t& stat, std::uint64_t& work) {
  std::string content;
  const std::uint64_t compressed = (stat.valid & ZIP_STAT_COMP_SIZE) ? stat.comp_size : 0;
  const auto read = [&]() -> bool {
    // The buffer grows with the bytes actually inflated, so an entry that
    // fails at once costs nothing for its declared size.
    char chunk[1 << 16];
    while (true) {
      const std::uint64_t wanted = std::min<std::uint64_t>(sizeof chunk, stat.size + 1 - content.size());
      const zip_int64_t got = zip_fread(entry, chunk, wanted);
      if (got < 0) return false;
      if (got == 0) return content.size() == stat.size;
      content.append(chunk, static_cast<std::size_t>(got));
      if (content.size() > stat.size) return false;
    }
  };
  const bool complete = read();
  work += std::max<std::uint64_t>(compressed, content.size());
  if (!complete) return std::nullopt;
  return content;
}

// Creates `name` in `dir_fd` and writes `content`. Never follows a symbolic
// link and never replaces anything; a partly written file is removed.
void write_new_file(int dir_fd, const std::string& name, std::string_view content) {
  const int fd = ::openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return;
  bool written = true;
  while (!content.empty()) {
    const ssize_t count = ::write(fd, content.data(), content.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      written = false;
      break;
    }
    content.remove_prefix(static_cast<std::size_t>(count));
  }
  if (::close(fd) != 0) written = false;
  if (!written) ::unlinkat(dir_fd, name.c_str(), 0);
}

// Fills the folder `dir_fd` from the archive; false when `should_stop` said so.
bool unpack_entries(zip_t* archive, int archive_fd, const ArchiveDirectory& directory,
                    const fs::path& archive_path, int dir_fd, const StopCheck& should_stop) {
  // Work spent on this archive's entries: bytes inflated, at least the compressed bytes read.
  std::uint64_t total_bytes = 0;
  std::size_t file_count = 0;
  for (std::size_t index = 0; index < directory.records.size(); ++index) {
    if (should_stop && should_stop()) return false;
    const auto i = static_cast<zip_uint64_t>(index);
    const Entry entry(zip_fopen_index(archive, i, 0));
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (!entry || zip_stat_index(archive, i, ZIP_FL_ENC_RAW, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) continue;
    const auto name = read_entry_name(archive_fd, directory.records[index]);
    if (!name) continue;
    if (!name->text.empty() && (name->text.back() == '/' || name->text.back() == '\\')) continue;
    if (stat.size > max_entry_bytes) {
      write_stderr_line(fmt::format("[WARN] Skipping oversized entry in {}: {} ({} bytes)",
                                    line_text(archive_path.native()), line_text(name->stored), stat.size));
      continue;
    }
    if (total_bytes + stat.size > max_archive_bytes) {
      write_stderr_line(fmt::format("[WARN] Archive {} exceeds total extraction limit ({}B), stopping",
                                    line_text(archive_path.native()), max_archive_bytes));
      return true;
    }
    if (file_count >= max_archive_files) {
      write_stderr_line(fmt::format("[WARN] Archive {} exceeds file count limit ({}), stopping",
                                    line_text(archive_path.native()), max_archive_files));
      return true;
    }
    const auto components = safe_path(name->text);
    if (!components || components->empty()) continue;
    const std::string& file_name = components->back();
    if (file_name.starts_with('.') || file_name.starts_with("__")) continue;
    struct stat existing {};
    if (::fstatat(dir_fd, file_name.c_str(), &existing, 0) == 0) continue;
    const auto content = read_entry(entry.get(), stat, total_bytes);
    if (!content) continue;
    write_new_file(dir_fd, file_name, *content);
    ++file_count;
  }
  if (directory.more_records) {
    if (should_stop && should_stop()) return false;
    write_stderr_line(fmt::format("[WARN] Archive {} exceeds directory record limit ({}), stopping",
                                  line_text(archive_path.native()), max_archive_records));
  }
  return true;
}

void warn_cannot_create(const fs::path& archive_dir, int os_error) {
  write_stderr_line(
      fmt::format("[WARN] Cannot create extract dir {}: {}", line_text(archive_dir.native()), os_error_text(os_error)));
}

// Unpacks one archive; its archive directory when that is to be scanned.
std::expected<std::optional<fs::path>, Stopped> extract_archive(const fs::path& archive_path,
                                                                const fs::path& extraction_dir,
                                                                const StopCheck& should_stop) {
  fs::path archive_dir = extraction_dir / archive_dir_name(archive_path.filename().native());
  std::error_code error;
  if (fs::is_directory(archive_dir, error) && lists_an_entry(archive_dir)) return archive_dir;

  const FileCloser file{::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC)};
  struct stat file_status {};
  if (file.fd < 0 || ::fstat(file.fd, &file_status) != 0) return std::nullopt;
  const auto file_size = static_cast<std::uint64_t>(file_status.st_size);
  auto directory = read_archive_directory(file.fd, file_size, max_archive_records);
  auto archive = directory ? open_archive_view(file.fd, file_size, *directory) : std::unexpected(directory.error());
  // The reader sees the records we read, no more and no fewer.
  if (archive && zip_get_num_entries(archive->get(), 0) != static_cast<zip_int64_t>(directory->records.size())) {
    archive = std::unexpected(ZIP_ER_INCONS);
  }
  if (!archive) {
    zip_error_t described;
    zip_error_init_with_code(&described, archive.error());
    write_stderr_line(fmt::format("[WARN] Skipping corrupt archive {}: {}", line_text(archive_path.native()),
                                  zip_error_strerror(&described)));
    zip_error_fini(&described);
    return std::nullopt;
  }
  // The archive directory itself appears only when complete; a file in its
  // place is refused as creating the directory would refuse it.
  int os_error = create_dir_all(extraction_dir);
  struct stat in_place {};
  if (os_error == 0 && ::stat(archive_dir.c_str(), &in_place) == 0 && !S_ISDIR(in_place.st_mode)) os_error = EEXIST;
  if (os_error != 0) {
    warn_cannot_create(archive_dir, os_error);
    return std::nullopt;
  }
  auto staging = StagingDir::create(archive_dir);
  if (!staging) {
    warn_cannot_create(archive_dir, staging.error());
    return std::nullopt;
  }
  if (!unpack_entries(archive->get(), file.fd, *directory, archive_path, staging->fd(), should_stop)) {
    return std::unexpected(Stopped{});
  }
  // Another process that filled the final folder first wins; its folder is as complete as this one.
  if (os_error = staging->move_into_place(); os_error != 0 && os_error != ENOTEMPTY && os_error != EEXIST) {
    warn_cannot_create(archive_dir, os_error);
    return std::nullopt;
  }
  return archive_dir;
}

}  // namespace

std::expected<std::vector<fs::path>, Stopped> extract_archives(const fs::path& root, const StopCheck& should_stop) {
  if (holds_nul(root)) return {};  // names no directory: nothing to unpack
  std::vector<fs::path> archives;
  std::error_code error;
  for (fs::directory_iterator listing(root, error), end; !error && listing != end; listing.increment(error)) {
    std::error_code status_error;
    if (listing->is_regular_file(status_error) && is_zip_name(listing->path().filename().native())) {
      archives.push_back(listing->path());
    }
  }
  const fs::path extraction_dir = root / extraction_dir_name;
  std::vector<fs::path> archive_dirs;
  remove_abandoned_staging(extraction_dir);
  for (const auto& archive : archives) {
    if (should_stop && should_stop()) return std::unexpected(Stopped{});
    auto archive_dir = extract_archive(archive, extraction_dir, should_stop);
    if (!archive_dir) return std::unexpected(archive_dir.error());
    if (*archive_dir) archive_dirs.push_back(std::move(**archive_dir));
  }
  return archive_dirs;
}

}  // namespace quorvel_core::discovery
