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

}  // namespace quorvel_core
