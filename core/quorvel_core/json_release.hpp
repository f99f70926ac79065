// Releasing JSON values that can be as large as memory without allocating.
//
// The JSON library destroys an array or object by first moving its elements
// into a new vector (reserved at the value's own length, grown for nested
// ones): destroying a large value allocates as much again, and when that fails
// under memory pressure the exception leaves a noexcept destructor and ends
// the process. The library's copy does the same with what it had copied when
// an allocation fails. Values that can grow that large (generated arguments
// and their copies) are copied and released here instead.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "quorvel_core/json.hpp"

namespace quorvel_core {

// Empties `value` from its innermost arrays and objects outwards, so that
// destroying what is left allocates nothing. Recurses once per level of
// nesting, which every reader and generator of values bounds.
void release(Json& value) noexcept;
void release(std::vector<Json>& values) noexcept;
void release(std::map<std::string, Json>& named_values) noexcept;

// A copy built element by element: when memory runs out part way, what was
// copied is released before the failure goes on.
Json copy_value(const Json& value);
std::vector<Json> copy_values(const std::vector<Json>& values);

// Releases a value (through `release`, found for its type) when the scope
// ends, by an exception or any return, unless `keep` handed it on first.
template <typename T>
class ReleaseGuard {
 public:
  explicit ReleaseGuard(T& value) noexcept : value_(&value) {}
  ReleaseGuard(const ReleaseGuard&) = delete;
  ReleaseGuard& operator=(const ReleaseGuard&) = delete;
  ~ReleaseGuard() {
    if (value_ != nullptr) release(*value_);
  }

  void keep() noexcept { value_ = nullptr; }

 private:
  T* value_;
};

}  // namespace quorvel_core
