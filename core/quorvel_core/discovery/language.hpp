// Language of a submission file by its extension, matched exactly (case-sensitive).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel_core::discovery {

std::optional<std::string> detect_language(std::string_view extension);

}  // namespace quorvel_core::discovery
