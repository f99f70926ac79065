#include "quorvel_core/json_release.hpp"

#include <iterator>

namespace quorvel_core {

void release(Json& value) noexcept {
  // What is popped is a scalar or an emptied container: the library destroys
  // either without allocating.
  if (value.is_array()) {
    auto& elements = value.get_ref<Json::array_t&>();
    while (!elements.empty()) {
      release(elements.back());
      elements.pop_back();
    }
  } else if (value.is_object()) {
    auto& members = value.get_ref<Json::object_t&>();
    while (!members.empty()) {
      const auto last = std::prev(members.end());
      release(last->second);
      members.erase(last);
    }
  }
}

void release(std::vector<Json>& values) noexcept {
  for (auto& value : values) release(value);
}

void release(std::map<std::string, Json>& named_values) noexcept {
  for (auto& [name, value] : named_values) release(value);
}

Json copy_value(const Json& value) {
  if (value.is_array()) {
    Json copy = Json::array();
    ReleaseGuard release_unfinished(copy);
    auto& elements = copy.get_ref<Json::array_t&>();
    elements.reserve(value.size());
    for (const auto& element : value.get_ref<const Json::array_t&>()) elements.push_back(copy_value(element));
    release_unfinished.keep();
    return copy;
  }
  if (value.is_object()) {
    Json copy = Json::object();
    ReleaseGuard release_unfinished(copy);
    auto& members = copy.get_ref<Json::object_t&>();
    // The member's place is taken before its value is copied (a separate
    // statement: an assignment copies its right side first), so that a copy
    // once made is never dropped by a failed insertion.
    for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
      Json& slot = members.emplace_hint(members.end(), key, nullptr)->second;
      slot = copy_value(member);
    }
    release_unfinished.keep();
    return copy;
  }
  return value;  // a scalar or a string: nothing that destroys by allocating
}

std::vector<Json> copy_values(const std::vector<Json>& values) {
  std::vector<Json> copies;
  ReleaseGuard release_unfinished(copies);
  copies.reserve(values.size());
  for (const auto& value : values) copies.push_back(copy_value(value));
  release_unfinished.keep();
  return copies;
}

}  // namespace quorvel_core
