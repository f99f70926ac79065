// Extension and stem of a file name: the text after and before its last ".".
// A name without a dot, or whose only dot is its first character (".zip"),
// has no extension and is its own stem.
#pragma once

#include <optional>
#include <string_view>

namespace quorvel_core::discovery {

std::optional<std::string_view> name_extension(std::string_view name);
std::string_view name_stem(std::string_view name);

}  // namespace quorvel_core::discovery
