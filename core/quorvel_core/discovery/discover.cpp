#include "quorvel_core/discovery/discover.hpp"

#include <algorithm>
#include <system_error>

#include "quorvel_core/nul_path.hpp"
#include "quorvel_core/text/utf8.hpp"
#include "quorvel_core/os_error.hpp"
#include "quorvel_core/discovery/name_parts.hpp"

namespace quorvel_core::discovery {

namespace fs = std::filesystem;

namespace {

bool inside_extraction_dir(const fs::path& dir) {
  return std::ranges::any_of(dir, [](const fs::path& component) { return component == extraction_dir_name; });
}

// The directory's own name: its last component, ignoring a trailing separator.
std::string last_component(const fs::path& dir) {
  std::string last;
  for (const auto& component : dir) {
    if (!component.empty()) last = component.native();
  }
  return last;
}

// A path component as compared: the root directory of an absolute path is
// its empty first part, not the byte "/" (which would sort it after "..").
std::string_view component_bytes(const fs::path& component) {
  return component.has_root_directory() ? std::string_view{} : std::string_view(component.native());
}

// Path order component by component, each component by its bytes; a path
// whose components run out first sorts first (data/x before data-2/x), and an
// absolute path before a relative one.
bool path_less(const fs::path& a, const fs::path& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](const fs::path& x, const fs::path& y) {
    return component_bytes(x) < component_bytes(y);
  });
}

bool admitted(std::string_view extension, const std::optional<std::vector<std::string>>& extensions) {
  return !extensions || std::ranges::find(*extensions, extension) != extensions->end();
}

// Adds the recognised files of one directory to `submissions`.
std::expected<void, DiscoveryError> scan_directory(const fs::path& dir,
                                                   const std::optional<std::vector<std::string>>& extensions,
                                                   models::Submissions& submissions) {
  std::error_code error;
  if (holds_nul(dir) || !fs::is_directory(dir, error)) {
    return std::unexpected(DiscoveryError{DiscoveryError::Kind::NotADirectory, dir, {}});
  }
  // A file in an archive directory belongs to the archive's student when the
  // directory's name gives one, else it goes by its own name.
  const auto directory_sid = inside_extraction_dir(dir) ? extract_sid(last_component(dir)) : std::nullopt;

  fs::directory_iterator listing(dir, error);
  for (const fs::directory_iterator end; !error && listing != end; listing.increment(error)) {
    std::error_code status_error;
    if (!listing->is_regular_file(status_error)) continue;
    const std::string name = listing->path().filename().native();
    const auto extension = name_extension(name);
    if (!extension || !admitted(*extension, extensions)) continue;
    // Every known extension is ASCII; the name's own check covers the rest.
    auto language = detect_language(*extension);
    if (!language || !text::is_valid_utf8(name)) continue;
    auto sid = directory_sid ? directory_sid : extract_sid(name);
    if (!sid) continue;
    submissions[*sid].push_back({dir / name, std::move(*language)});
  }
  if (error) {
    return std::unexpected(DiscoveryError{DiscoveryError::Kind::Io, dir, os_error_text(error)});
  }
  return {};
}

}  // namespace

std::expected<models::Submissions, DiscoveryError> discover_submissions(
    const std::vector<fs::path>& roots, const std::optional<std::vector<std::string>>& extensions,
    const StopCheck& should_stop) {
  std::vector<fs::path> scan_list = roots;
  for (const auto& root : roots) {
    auto archive_dirs = extract_archives(root, should_stop);
    if (!archive_dirs) return std::unexpected(DiscoveryError{DiscoveryError::Kind::Stopped, root, {}});
    std::ranges::move(*archive_dirs, std::back_inserter(scan_list));
  }
  models::Submissions submissions;
  for (const auto& dir : scan_list) {
    if (auto scanned = scan_directory(dir, extensions, submissions); !scanned) return std::unexpected(scanned.error());
  }
  for (auto& [sid, files] : submissions) {
    std::ranges::stable_sort(files, path_less, &models::StudentFile::path);
  }
  return submissions;
}

}  // namespace quorvel_core::discovery
