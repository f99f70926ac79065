/*
 * Derives a student id from a name's stem: the stem must be valid UTF-8, and is cut at its first
 * underscore.
 */
#include "quorvel_core/discovery/student_id.hpp"

#include "quorvel_core/text/utf8.hpp"
#include "quorvel_core/discovery/name_parts.hpp"

namespace quorvel_core::discovery {

std::optional<std::string> extract_sid(std::string_view name) {
  const auto stem = name_stem(name);
  if (!text::is_valid_utf8(stem)) return std::nullopt;
  // With no underscore, npos keeps the whole stem; a leading underscore leaves it empty.
  const auto sid = stem.substr(0, stem.find('_'));
  if (sid.empty()) return std::nullopt;
  return std::string(sid);
}

}  // namespace quorvel_core::discovery
