// The safe form of an archive entry's name: its components with any root or
// drive prefix, "." and resolved ".." removed, so that it can never point
// outside the directory it is unpacked into. None when it cannot be made safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel_core::discovery {

// Both "/" and "\" separate components. A NUL byte, or a ".." with nothing
// before it to remove, gives none. The result may be empty.
std::optional<std::vector<std::string>> safe_path(std::string_view name);

}  // namespace quorvel_core::discovery
