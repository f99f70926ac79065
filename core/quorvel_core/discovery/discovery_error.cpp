/*
 * Renders a DiscoveryError as one message line, its path passed through text::path_text.
 */
#include "quorvel_core/discovery/discovery_error.hpp"

#include <fmt/format.h>

#include "quorvel_core/text/utf8.hpp"

namespace quorvel_core::discovery {

std::string DiscoveryError::fmt() const {
  switch (kind) {
    case Kind::NotADirectory:
      return fmt::format("not a directory: {}", text::path_text(path));
    case Kind::Io:
      return fmt::format("IO error reading {}: {}", text::path_text(path), os_error);
    case Kind::Stopped:
      return fmt::format("stopped while unpacking the archives of {}", text::path_text(path));
  }
  // Reached only for a kind outside the three enumerators; the message is then empty.
  return {};
}

}  // namespace quorvel_core::discovery
