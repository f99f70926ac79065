#include "quorvel_core/json.hpp"

#include <cmath>

namespace quorvel_core {

std::string json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string text_form(const Json& value) {
  if (value.is_string()) return value.get_ref<const std::string&>();
  return json_text(value);
}

Json finite_or_null(double value) {
  if (!std::isfinite(value)) return nullptr;
  return value;
}

}  // namespace quorvel_core
