#include "quorvel_core/discovery/discovery_error.hpp"

#include <fmt/format.h>

#include "quorvel_core/discovery/display_form.hpp"

namespace quorvel_core::discovery {

std::string DiscoveryError::fmt() const {
  switch (kind) {
    case Kind::NotADirectory:
      return fmt::format("not a directory: {}", display_path(path));
    case Kind::Io:
      return fmt::format("IO error reading {}: {}", display_path(path), os_error);
  }
  return {};
}

}  // namespace quorvel_core::discovery
