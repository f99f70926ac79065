// A path holding a NUL byte names no file: the system calls would see only the
// part before it. Every place that opens a user-given path refuses such a path
// rather than act on the truncated one.
#pragma once

#include <filesystem>

namespace quorvel_core {

inline bool holds_nul(const std::filesystem::path& path) {
  return path.native().find('\0') != std::filesystem::path::string_type::npos;
}

}  // namespace quorvel_core
