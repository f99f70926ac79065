// The one error of a failed specification reading: a position where one is
// known, the problem, and the rendered report that users see.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace quorvel_core::models {

struct SourcePosition {
  std::size_t line = 0;    // 1-based
  std::size_t column = 0;  // 1-based
};

struct TomlError {
  std::optional<SourcePosition> position;
  std::string problem;
  std::string report;  // the full multi-line text, each line ending in '\n'
};

}  // namespace quorvel_core::models
