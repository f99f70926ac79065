/*
 * Reduces an archive entry name to path components, or refuses it when it holds a NUL byte or a
 * ".." climbs above the start. Both "/" and "\\" separate, drive and share prefixes and leading
 * separators are dropped, and empty and "." components vanish.
 */
#include "quorvel_core/discovery/safe_path.hpp"

namespace quorvel_core::discovery {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Takes the text up to the next separator and consumes that separator; e.g. "a/b" gives "a" and
// leaves "b".
std::string_view next_component(std::string_view& rest) {
  std::size_t end = 0;
  while (end < rest.size() && !is_separator(rest[end])) ++end;
  const auto component = rest.substr(0, end);
  rest.remove_prefix(end < rest.size() ? end + 1 : end);
  return component;
}

// Drops a drive ("C:"), a network share ("\\server\share", which also covers
// "\\?\" and "\\.\" forms) and any leading separators.
std::string_view without_prefix(std::string_view name) {
  if (name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == ':') {
    name.remove_prefix(2);
  } else if (name.size() >= 2 && is_separator(name[0]) && is_separator(name[1])) {
    name.remove_prefix(2);
    next_component(name);  // server
    next_component(name);  // share
  }
  while (!name.empty() && is_separator(name.front())) name.remove_prefix(1);
  return name;
}

}  // namespace

std::optional<std::vector<std::string>> safe_path(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  std::vector<std::string> components;
  std::string_view rest = without_prefix(name);
  while (!rest.empty()) {
    const auto component = next_component(rest);
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      // A ".." with nothing to drop refuses the name: "a/../../x" fails, "a/../x" gives {x}.
      if (components.empty()) return std::nullopt;
      components.pop_back();
      continue;
    }
    components.emplace_back(component);
  }
  // An empty name, or one that cancels out, gives an empty list rather than none.
  return components;
}

}  // namespace quorvel_core::discovery
