#include "quorvel_runner/checker/script_checker.hpp"

#include <fmt/format.h>

#include "quorvel_core/script/lua_engine.hpp"
#include "quorvel_runner/process/cancellation.hpp"

namespace quorvel_runner::checker {

CheckOutput ScriptChecker::check(const CheckInput& input) const {
  namespace script = quorvel_core::script;
  // Every check builds its own state: nothing is shared between cases. A
  // cancelled run stops the check, whose outcome nobody reads then.
  const auto value = script::evaluate(
      expr_, {{"result", input.result}, {"expected", input.expected}, {"context", input.context}},
      process::current_stop_check());
  if (!value) return {.pass = false, .message = fmt::format("Lua evaluation error: {}", value.error())};
  if (value->type_name != "boolean") {
    return {.pass = false,
            .message = fmt::format("Lua expression must return a boolean, got: {}", value->type_name)};
  }
  if (value->json.get<bool>()) return {.pass = true, .message = {}};
  return {.pass = false,
          .message = fmt::format("Lua check failed: expression `{}` evaluated to false", expr_)};
}

}  // namespace quorvel_runner::checker
