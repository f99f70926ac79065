#include "quorvel_core/spec_loader.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>

#include "quorvel_core/discovery/name_parts.hpp"
#include "quorvel_core/nul_path.hpp"
#include "quorvel_core/os_error.hpp"
#include "quorvel_core/text/utf8.hpp"

namespace quorvel_core::spec_loader {

namespace {

// `path` without its last component, as the platform's path rules give it:
// repeated separators and "." components (other than a leading one) do not
// count. None for the empty path and the root alone.
std::optional<std::string> directory_part(std::string_view path) {
  struct Component {
    std::size_t begin, end;
  };
  std::vector<Component> components;
  const bool rooted = !path.empty() && path.front() == '/';
  for (std::size_t i = 0; i < path.size();) {
    const std::size_t end = std::min(path.find('/', i), path.size());
    const std::string_view part = path.substr(i, end - i);
    const bool leading_dot = part == "." && i == 0;
    if (!part.empty() && (part != "." || leading_dot)) components.push_back({i, end});
    i = end + 1;
  }
  if (components.empty()) return std::nullopt;
  if (components.size() == 1) return rooted ? "/" : "";
  return std::string(path.substr(0, components[components.size() - 2].end));
}

// `entry` placed under `dir`: one "/" between them unless `dir` is empty or
// already ends with one.
std::string join(std::string_view dir, std::string_view entry) {
  if (dir.empty()) return std::string(entry);
  if (dir.back() == '/') return std::string(dir) + std::string(entry);
  return std::string(dir) + "/" + std::string(entry);
}

void place_imports_under(const std::filesystem::path& spec_path, models::TestMeta& meta) {
  const auto dir = directory_part(spec_path.native());
  if (!dir) return;
  for (auto& entry : meta.imports) {
    if (entry.starts_with('/')) continue;
    entry = text::decode_lossy(join(*dir, entry));
  }
}

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

}  // namespace

std::string SpecError::fmt() const {
  switch (kind) {
    case Kind::NotADirectory:
      return fmt::format("not a directory: {}", text::path_text(path));
    case Kind::Io:
      return fmt::format("IO error reading {}: {}", text::path_text(path), detail);
    case Kind::Toml:
      return fmt::format("TOML parse error in {}: {}", text::path_text(path), detail);
  }
  return detail;
}

std::expected<std::string, std::string> read_text_file(const std::filesystem::path& path) {
  if (holds_nul(path)) return std::unexpected("path contains a NUL byte");
  // Not blocked by a FIFO that no process writes to: it then reads as empty.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(os_error_text(errno));
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int error = errno;
    ::close(fd);
    return std::unexpected(os_error_text(error));
  }
  // The size is only a hint: a device or a growing file may give more.
  std::string bytes;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && info.st_size > 0) {
    bytes.reserve(std::min(static_cast<std::size_t>(info.st_size), max_spec_file_bytes));
  }
  char buffer[1 << 16];
  bool past_bound = false;
  while (!past_bound) {
    // At most one byte past the bound is read: enough to tell that there is more.
    const ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, max_spec_file_bytes + 1 - bytes.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      ::close(fd);
      return std::unexpected(os_error_text(error));
    }
    if (got == 0) break;
    const auto count = static_cast<std::size_t>(got);
    past_bound = bytes.size() + count > max_spec_file_bytes;
    if (past_bound) break;
    // Growth stops at the bound: a file that never ends takes at most one and a half times the bound.
    if (bytes.capacity() - bytes.size() < count) {
      bytes.reserve(std::min(std::max(bytes.capacity() * 2, bytes.size() + count), max_spec_file_bytes));
    }
    bytes.append(buffer, count);
  }
  ::close(fd);
  if (past_bound) {
    return std::unexpected(fmt::format("{} is longer than {} MiB, the most a specification file may hold",
                                       text::path_text(path), max_spec_file_bytes >> 20));
  }
  if (!text::is_valid_utf8(bytes)) return std::unexpected("stream did not contain valid UTF-8");
  return bytes;
}

std::expected<models::TestSpec, SpecError> load_spec(const std::filesystem::path& path) {
  auto text = read_text_file(path);
  if (!text) return std::unexpected(SpecError{SpecError::Kind::Io, path, std::move(text.error())});
  auto spec = models::TestSpec::deserialize(*text);
  if (!spec) return std::unexpected(SpecError{SpecError::Kind::Toml, path, std::move(spec.error().report)});
  place_imports_under(path, spec->meta);
  return std::move(*spec);
}

std::expected<std::vector<models::TestSpec>, SpecError> load_specs_from_dir(const std::filesystem::path& dir) {
  std::error_code ignored;
  if (holds_nul(dir) || !std::filesystem::is_directory(dir, ignored)) {
    return std::unexpected(SpecError{SpecError::Kind::NotADirectory, dir, ""});
  }
  const std::unique_ptr<DIR, DirCloser> listing(::opendir(dir.c_str()));
  if (!listing) return std::unexpected(SpecError{SpecError::Kind::Io, dir, os_error_text(errno)});

  // All entries share `dir`, so path order is the byte order of the names.
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != ".." && discovery::name_extension(name) == "toml") names.emplace_back(name);
  }
  std::ranges::stable_sort(names);

  std::vector<models::TestSpec> specs;
  specs.reserve(names.size());
  for (const auto& name : names) {
    auto spec = load_spec(std::filesystem::path(join(dir.native(), name)));
    if (!spec) return std::unexpected(std::move(spec.error()));
    specs.push_back(std::move(*spec));
  }
  return specs;
}

}  // namespace quorvel_core::spec_loader
