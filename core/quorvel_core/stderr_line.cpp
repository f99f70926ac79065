#include "quorvel_core/stderr_line.hpp"

#include <cstdio>
#include <string>

namespace quorvel_core {

void write_stderr_line(std::string_view message) {
  std::string line(message);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace quorvel_core
