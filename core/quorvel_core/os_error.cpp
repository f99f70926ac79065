/*
 * Formats system errors as the system message plus its number.
 */
#include "quorvel_core/os_error.hpp"

#include <fmt/format.h>

namespace quorvel_core {

std::string os_error_text(int error_number) {
  return fmt::format("{} (os error {})", std::system_category().message(error_number), error_number);
}

std::string os_error_text(const std::error_code& error) {
  // Generic codes are errno values too, so they share the numbered form.
  if (error.category() == std::system_category() || error.category() == std::generic_category())
    return os_error_text(error.value());
  return error.message();
}

}  // namespace quorvel_core
