#include "quorvel_core/discovery/name_parts.hpp"

namespace quorvel_core::discovery {

namespace {

// Position of the dot that splits stem from extension, if there is one.
std::optional<std::size_t> split_dot(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return dot;
}

}  // namespace

std::optional<std::string_view> name_extension(std::string_view name) {
  const auto dot = split_dot(name);
  if (!dot) return std::nullopt;
  return name.substr(*dot + 1);
}

std::string_view name_stem(std::string_view name) {
  const auto dot = split_dot(name);
  return dot ? name.substr(0, *dot) : name;
}

}  // namespace quorvel_core::discovery
