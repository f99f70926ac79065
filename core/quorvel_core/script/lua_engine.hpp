// The embedded Lua engine: one fresh state with the standard library for every
// evaluation, named variables set as globals, and the conversions between JSON
// values and Lua values. An evaluation sets no bound of its own; its caller
// can stop it.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel_core/json.hpp"
#include "quorvel_core/stop_check.hpp"

struct lua_State;

namespace quorvel_core::script {

// A global variable set before the script runs; its value goes through
// json_to_dynamic.
struct Variable {
  std::string_view name;
  const Json& value;
};

// The value a script gave, read out of the state before it closes.
struct Value {
  std::string type_name;         // see type_name below
  Json json;                     // dynamic_to_json of the value
  std::optional<double> number;  // an integer or a float, as a double (NaN kept)
};

// The error of an evaluation that `should_stop` ended.
inline constexpr std::string_view stopped_text = "evaluation stopped";

// Compiles `return <text>`; when that does not compile, the text itself as a
// chunk whose value is what it returns. Runs it in a fresh state holding the
// standard library and the variables. The error is Lua's own text (for a
// compile error, the one of the first attempt). While the script runs,
// `should_stop` is asked every few thousand instructions; once it says stop,
// the evaluation fails with stopped_text, even when the script catches
// errors. Lua runs two kinds of code with hooks off, which no stop reaches:
// __gc metamethods, and an xpcall message handler called for the stop.
std::expected<Value, std::string> evaluate(std::string_view text, const std::vector<Variable>& variables,
                                           const StopCheck& should_stop = {});

// Pushes the Lua value of a JSON value: null is nil, an integer up to 2^63 - 1
// an integer, a larger one up to 2^64 - 1 the nearest float, an integer past
// 64 bits the string of its decimal digits, a float a float, an array a
// sequence (1-based table) whose # is the array's length even when it holds
// nulls, an object a table keyed by strings. May raise a Lua error (memory,
// stack), so it runs only inside a protected call.
void json_to_dynamic(lua_State* state, const Json& value);

// The JSON value of the Lua value at `index`: booleans, integers (unsigned
// when non-negative), finite floats and strings; null for everything else
// (nil, non-finite floats, tables, functions ...). Never raises.
Json dynamic_to_json(lua_State* state, int index);

// "integer" or "float" for numbers, Lua's type name for the rest: "nil",
// "boolean", "string", "table", "function", "userdata", "thread".
std::string type_name(lua_State* state, int index);

}  // namespace quorvel_core::script
