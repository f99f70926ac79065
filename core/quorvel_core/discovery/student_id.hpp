// The student a file or directory name belongs to: the name's stem up to its
// first "_" (alice_hw1.py and alice.py both belong to alice).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel_core::discovery {

std::optional<std::string> extract_sid(std::string_view name);

}  // namespace quorvel_core::discovery
