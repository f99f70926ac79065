// The operating system's error text, in one form wherever a system error
// reaches a user: "<strerror> (os error N)".
#pragma once

#include <string>
#include <system_error>

namespace quorvel_core {

std::string os_error_text(int error_number);

// A system or generic error code in the form above; any other category's own
// message.
std::string os_error_text(const std::error_code& error);

}  // namespace quorvel_core
