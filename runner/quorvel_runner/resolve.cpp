#include "quorvel_runner/resolve.hpp"

#include "quorvel_core/json_release.hpp"

namespace quorvel_runner::resolve {

// Generated arguments can be as large as memory: a copy left unfinished when
// memory runs out is released without allocating.
using quorvel_core::ReleaseGuard;

std::vector<Json> resolve_args(const std::vector<Json>& args, const SetupContext& setup_context) {
  std::vector<Json> resolved;
  ReleaseGuard release_unfinished(resolved);
  resolved.reserve(args.size());
  for (const auto& arg : args) resolved.push_back(resolve_refs(arg, setup_context));
  release_unfinished.keep();
  return resolved;
}

Json resolve_refs(const Json& value, const SetupContext& setup_context) {
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (!text.starts_with('$')) return value;
    auto found = setup_context.find(text.substr(1));
    return found == setup_context.end() ? Json(nullptr) : found->second;
  }
  if (value.is_array()) {
    Json resolved = Json::array();
    ReleaseGuard release_unfinished(resolved);
    resolved.get_ref<Json::array_t&>().reserve(value.size());
    for (const auto& element : value) resolved.push_back(resolve_refs(element, setup_context));
    release_unfinished.keep();
    return resolved;
  }
  if (value.is_object()) {
    Json resolved = Json::object();
    ReleaseGuard release_unfinished(resolved);
    // The member's place is taken first: a resolved copy is never dropped by a failed insertion.
    for (const auto& [key, member] : value.items()) {
      Json& slot = resolved[key];
      slot = resolve_refs(member, setup_context);
    }
    release_unfinished.keep();
    return resolved;
  }
  return value;
}

}  // namespace quorvel_runner::resolve
