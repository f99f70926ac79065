#include "quorvel_core/script/lua_engine.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include <lua.hpp>

#include "quorvel_core/big_integer.hpp"

namespace quorvel_core::script {

namespace {

// Lua reports errors by longjmp: every call that may raise runs inside
// lua_pcall, from C functions whose frames hold nothing to destroy.

struct StateCloser {
  void operator()(lua_State* state) const { lua_close(state); }
};
using StatePtr = std::unique_ptr<lua_State, StateCloser>;

constexpr const char* chunk_name = "=chunk";

int open_libraries(lua_State* state) {
  luaL_openlibs(state);
  return 0;
}

int set_global(lua_State* state) {
  const auto* variable = static_cast<const Variable*>(lua_touserdata(state, 1));
  lua_pushglobaltable(state);
  lua_pushlstring(state, variable->name.data(), variable->name.size());
  json_to_dynamic(state, variable->value);
  lua_rawset(state, -3);
  return 0;
}

int to_text(lua_State* state) {
  luaL_tolstring(state, 1, nullptr);
  return 1;
}

// Calls `function` under protection with the top `arguments` values; leaves
// its one result, or its error, on the stack.
bool protected_call(lua_State* state, lua_CFunction function, int arguments) {
  lua_pushcfunction(state, function);
  lua_insert(state, -1 - arguments);
  return lua_pcall(state, arguments, 1, 0) == LUA_OK;
}

// The bytes of the string at `index`, embedded NULs included.
std::string string_at(lua_State* state, int index) {
  std::size_t length = 0;
  const char* data = lua_tolstring(state, index, &length);
  return std::string(data, length);
}

// The text of the error value on top of the stack, which is popped.
std::string error_text(lua_State* state) {
  std::string text;
  if (lua_type(state, -1) == LUA_TSTRING) {
    text = string_at(state, -1);
    lua_pop(state, 1);
    return text;
  }
  const std::string kind = type_name(state, -1);
  lua_pushvalue(state, -1);
  if (protected_call(state, to_text, 1) && lua_type(state, -1) == LUA_TSTRING) {
    text = string_at(state, -1);
  } else {
    text = "(error object is a " + kind + " value)";
  }
  lua_pop(state, 2);
  return text;
}

bool load(lua_State* state, const std::string& source) {
  return luaL_loadbufferx(state, source.data(), source.size(), chunk_name, "t") == LUA_OK;
}

// How often a running script asks its StopCheck: the question then costs
// nothing measurable, and a stop takes microseconds. The count hook itself
// sends every instruction through Lua's hook path, which makes a long loop
// about 1.5 times slower (bench/lua_bench.cpp); a short check does not notice.
constexpr int instructions_per_stop_check = 4096;

// What the count hook reads, through the state's extra space (coroutines get
// a copy of the pointer and the hook when they are created).
struct StopWatch {
  const StopCheck* should_stop;
  bool stopped = false;
};

StopWatch*& stop_watch_of(lua_State* state) { return *static_cast<StopWatch**>(lua_getextraspace(state)); }

void stop_hook(lua_State* state, lua_Debug*) {
  StopWatch* watch = stop_watch_of(state);
  if (!watch->stopped && !(*watch->should_stop)()) return;
  watch->stopped = true;
  // From now on every instruction raises again, so a script that catches the
  // error (pcall) ends all the same.
  lua_sethook(state, stop_hook, LUA_MASKCOUNT, 1);
  lua_pushlstring(state, stopped_text.data(), stopped_text.size());
  lua_error(state);
}

// __len of a converted array that holds a null: its JSON length, the upvalue.
int json_length(lua_State* state) {
  lua_pushvalue(state, lua_upvalueindex(1));
  return 1;
}

// A null element is a nil in the table, and Lua's # may stop at any nil
// ([1, 2, null] would have length 2, [null, null] length 0). The array on
// top of the stack gets a metatable whose __len gives `length` instead;
// indexing is unchanged (a null element reads as nil) and ipairs still stops
// at the first nil. The length stays that of the JSON value if the table changes.
void keep_json_length(lua_State* state, lua_Integer length) {
  lua_createtable(state, 0, 1);
  lua_pushinteger(state, length);
  lua_pushcclosure(state, json_length, 1);
  lua_setfield(state, -2, "__len");
  lua_setmetatable(state, -2);
}

}  // namespace

void json_to_dynamic(lua_State* state, const Json& value) {
  luaL_checkstack(state, 3, "value nested too deeply");
  switch (value.type()) {
    case Json::value_t::boolean:
      lua_pushboolean(state, value.get<bool>());
      return;
    case Json::value_t::number_integer:
      lua_pushinteger(state, value.get<std::int64_t>());
      return;
    case Json::value_t::number_unsigned: {
      const auto number = value.get<std::uint64_t>();
      if (number <= static_cast<std::uint64_t>(std::numeric_limits<lua_Integer>::max())) {
        lua_pushinteger(state, static_cast<lua_Integer>(number));
      } else {
        lua_pushnumber(state, static_cast<lua_Number>(number));
      }
      return;
    }
    case Json::value_t::number_float:
      lua_pushnumber(state, value.get<double>());
      return;
    case Json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      lua_pushlstring(state, text.data(), text.size());
      return;
    }
    case Json::value_t::binary: {
      // Lua's integers are 64-bit: a bigger one comes as its digits, so that
      // two of them compare equal exactly when they are.
      const std::string_view digits = big_integer_text(value);
      lua_pushlstring(state, digits.data(), digits.size());
      return;
    }
    case Json::value_t::array: {
      const auto& elements = value.get_ref<const Json::array_t&>();
      lua_createtable(state, static_cast<int>(elements.size()), 0);
      lua_Integer position = 1;
      bool holds_null = false;
      for (const auto& element : elements) {
        holds_null = holds_null || element.is_null();
        json_to_dynamic(state, element);
        lua_rawseti(state, -2, position++);
      }
      if (holds_null) keep_json_length(state, position - 1);
      return;
    }
    case Json::value_t::object: {
      const auto& members = value.get_ref<const Json::object_t&>();
      lua_createtable(state, 0, static_cast<int>(members.size()));
      for (const auto& [key, member] : members) {
        lua_pushlstring(state, key.data(), key.size());
        json_to_dynamic(state, member);
        lua_rawset(state, -3);
      }
      return;
    }
    default:
      lua_pushnil(state);
      return;
  }
}

Json dynamic_to_json(lua_State* state, int index) {
  switch (lua_type(state, index)) {
    case LUA_TBOOLEAN:
      return lua_toboolean(state, index) != 0;
    case LUA_TNUMBER: {
      if (lua_isinteger(state, index)) {
        const lua_Integer number = lua_tointeger(state, index);
        if (number >= 0) return static_cast<std::uint64_t>(number);
        return static_cast<std::int64_t>(number);
      }
      return finite_or_null(lua_tonumber(state, index));
    }
    case LUA_TSTRING:
      return string_at(state, index);
    default:
      return nullptr;
  }
}

std::string type_name(lua_State* state, int index) {
  if (lua_type(state, index) == LUA_TNUMBER) return lua_isinteger(state, index) ? "integer" : "float";
  return lua_typename(state, lua_type(state, index));
}

std::expected<Value, std::string> evaluate(std::string_view text, const std::vector<Variable>& variables,
                                           const StopCheck& should_stop) {
  const StatePtr owner(luaL_newstate());
  lua_State* state = owner.get();
  if (state == nullptr) return std::unexpected("cannot create Lua state: not enough memory");

  if (!protected_call(state, open_libraries, 0)) return std::unexpected(error_text(state));
  lua_pop(state, 1);
  for (const auto& variable : variables) {
    lua_pushlightuserdata(state, const_cast<Variable*>(&variable));
    if (!protected_call(state, set_global, 1)) return std::unexpected(error_text(state));
    lua_pop(state, 1);
  }

  const std::string source(text);
  if (!load(state, "return " + source)) {
    std::string first_error = error_text(state);
    if (!load(state, source)) {
      lua_pop(state, 1);
      return std::unexpected(std::move(first_error));
    }
  }
  StopWatch watch{.should_stop = &should_stop};
  if (should_stop) {
    stop_watch_of(state) = &watch;
    lua_sethook(state, stop_hook, LUA_MASKCOUNT, instructions_per_stop_check);
  }
  const bool ran = lua_pcall(state, 0, 1, 0) == LUA_OK;
  std::string error = ran ? std::string() : error_text(state);
  // The stop may come while the error is turned into text, or in a coroutine
  // whose error the script caught before it ended well.
  if (watch.stopped) return std::unexpected(std::string(stopped_text));
  if (!ran) return std::unexpected(std::move(error));

  Value value{.type_name = type_name(state, -1), .json = dynamic_to_json(state, -1)};
  if (lua_type(state, -1) == LUA_TNUMBER) value.number = lua_tonumber(state, -1);
  return value;
}

}  // namespace quorvel_core::script
