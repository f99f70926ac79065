// Resolution of "$name" references in arguments against the values that a
// student's run keeps per specification: its vars and its setup steps' values.
// A reference is a whole text starting with "$"; an unknown name gives null.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "quorvel_core/json.hpp"

namespace quorvel_runner::resolve {

using quorvel_core::Json;
using SetupContext = std::map<std::string, Json>;

// Element i of the result is resolve_refs of args[i].
std::vector<Json> resolve_args(const std::vector<Json>& args, const SetupContext& setup_context);

// Substituted values are copied as they are, never resolved again; object
// keys are never references.
Json resolve_refs(const Json& value, const SetupContext& setup_context);

}  // namespace quorvel_runner::resolve
