// The error that ends a discovery: a directory to scan that is not one, or
// that cannot be listed, or a stop asked for by the caller.
#pragma once

#include <filesystem>
#include <string>

namespace quorvel_core::discovery {

struct DiscoveryError {
  enum class Kind { NotADirectory, Io, Stopped };
  Kind kind;
  std::filesystem::path path;  // for Stopped, the root being unpacked
  std::string os_error;  // "<strerror> (os error N)" for Io, empty otherwise

  std::string fmt() const;
};

}  // namespace quorvel_core::discovery
