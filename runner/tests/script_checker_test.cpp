/*
 * These tests cover ScriptChecker and the Lua engine behind it. A check evaluates a chunk with
 * result, expected and context bound as Lua values. It passes only on true, and any other value,
 * compile error or runtime error fails it with a message. script::evaluate converts JSON into Lua
 * values and back, and it ends the run as soon as a stop check says stop. Each check starts from
 * fresh state, and a cancellation scope on the calling thread stops a check that never ends.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "quorvel_core/json_reader.hpp"
#include "quorvel_core/script/lua_engine.hpp"
#include "quorvel_runner/checker/script_checker.hpp"
#include "quorvel_runner/process/cancellation.hpp"

using quorvel_core::Json;
namespace script = quorvel_core::script;
using quorvel_runner::checker::ScriptChecker;

namespace {

struct CheckCase {
  const char* expr;
  const char* result;
  const char* expected;
  bool pass;
  const char* message;
};

TEST(ScriptChecker, JudgesWithMessages) {
  // A false result and a non-boolean result get different messages, and the second names the Lua
  // type. An error value with __tostring is shown through it, and when __tostring itself fails, a
  // fixed text is used instead. 9223372036854775807 stays a Lua integer, while 9223372036854775808
  // is past int64 and arrives as a float.
  const CheckCase cases[] = {
      {"result == expected", "3", "3", true, ""},
      {"result == expected", "3", "4", false, "Lua check failed: expression `result == expected` evaluated to false"},
      {"1", "null", "null", false, "Lua expression must return a boolean, got: integer"},
      {"result", "2.0", "null", false, "Lua expression must return a boolean, got: float"},
      {"result", "\"x\"", "null", false, "Lua expression must return a boolean, got: string"},
      {"result", "[1]", "null", false, "Lua expression must return a boolean, got: table"},
      {"expected", "1", "null", false, "Lua expression must return a boolean, got: nil"},
      {"print", "1", "null", false, "Lua expression must return a boolean, got: function"},
      {"context == nil and expected == nil", "1", "null", true, ""},
      {"result ==", "1", "1", false, "Lua evaluation error: chunk:1: unexpected symbol near <eof>"},
      {"result.x.y", "{}", "1", false,
       "Lua evaluation error: chunk:1: attempt to index a nil value (field 'x')"},
      {"error({})", "1", "1", false, "Lua evaluation error: table: "},
      {"error(setmetatable({}, {__tostring = function() return 'custom' end}))", "1", "1", false,
       "Lua evaluation error: custom"},
      {"error(setmetatable({}, {__tostring = function() error('again') end}))", "1", "1", false,
       "Lua evaluation error: (error object is a table value)"},
      // Statements are allowed; the chunk's value is what it returns.
      {"local sum = 0\nfor _, v in ipairs(result) do sum = sum + v end\nreturn sum == expected", "[1,2,3]",
       "6", true, ""},
      {"local x = 1", "1", "1", false, "Lua expression must return a boolean, got: nil"},
      {"#result == 3 and result[1] == 'a' and result[3] == nil", R"(["a",null,null])", "null", true, ""},
      {"math.type(result.i) == 'integer' and math.type(result.f) == 'float' and result['k k'] == true",
       R"({"i":2,"f":2.0,"k k":true})", "null", true, ""},
      {"math.type(result) == 'integer' and math.type(expected) == 'float'", "9223372036854775807",
       "9223372036854775808", true, ""},
      {"result == -9223372036854775807 - 1", "-9223372036854775808", "null", true, ""},
      {"string.len(result) == 3 and result:byte(2) == 0", R"("a\u0000b")", "null", true, ""},
  };
  for (const auto& c : cases) {
    const auto output = ScriptChecker(c.expr).check({Json::parse(c.result), Json::parse(c.expected), nullptr});
    EXPECT_EQ(output.pass, c.pass) << c.expr;
    // A plain table's text contains its address, which changes from run to run, so only the prefix
    // is compared.
    if (std::string_view(c.expr) == "error({})") {
      EXPECT_TRUE(output.message.starts_with(c.message)) << output.message;
    } else {
      EXPECT_EQ(output.message, c.message) << c.expr;
    }
  }
}

TEST(ScriptChecker, KeepsNoStateBetweenChecks) {
  // The global counter would be 2 on the second check if state were kept, so both checks passing
  // shows each one starts fresh.
  const ScriptChecker checker("(function() counter = (counter or 0) + 1; return counter == 1 end)()");
  EXPECT_TRUE(checker.check({1, 1, nullptr}).pass);
  EXPECT_TRUE(checker.check({1, 1, nullptr}).pass);
}

TEST(ScriptChecker, SyntaxErrorIsReportedAtEveryCheck) {
  // A compile error is reported on both calls, not only on the first.
  const ScriptChecker checker("result ===");
  for (int i = 0; i < 2; ++i) {
    const auto output = checker.check({1, 1, nullptr});
    EXPECT_FALSE(output.pass);
    EXPECT_TRUE(output.message.starts_with("Lua evaluation error: chunk:1: ")) << output.message;
  }
}

// Round trips a JSON value through Lua and back, as the oracle does with a
// script's value.
Json through_lua(const char* text) {
  // Lua tables come back as null, and 2^63 comes back as a float.
  const Json value = Json::parse(text);
  const auto evaluated = script::evaluate("v", {{"v", value}});
  EXPECT_TRUE(evaluated.has_value());
  return evaluated ? evaluated->json : Json("<error>");
}

TEST(LuaConversion, ToAndFromJson) {
  const std::pair<const char*, const char*> cases[] = {
      {"-5", "-5"},
      {"7", "7"},
      {"2.0", "2.0"},
      {"true", "true"},
      {"\"h\\u00e9\"", "\"h\\u00e9\""},
      {"null", "null"},
      {"[1,2]", "null"},
      {"{\"b\":1,\"a\":2}", "null"},
      {"9223372036854775807", "9223372036854775807"},
      {"9223372036854775808", "9.223372036854776e+18"},
  };
  for (const auto& [in, out] : cases) {
    const Json converted = through_lua(in);
    EXPECT_EQ(quorvel_core::json_text(converted), quorvel_core::json_text(Json::parse(out))) << in;
    EXPECT_EQ(converted.type(), Json::parse(out).type()) << in;
  }
}

TEST(LuaConversion, BigIntegerArrivesAsItsDigits) {
  // 2^64 and -10^400 fit no 64-bit integer. Lua sees them as strings of their digits, so math.type
  // gives nil, and 2^64 and 2^64 + 1 compare as different strings.
  const std::string ten_400 = "1" + std::string(400, '0');
  const Json value = quorvel_core::read_json("[18446744073709551616,-" + ten_400 + "]").value();
  const auto evaluated = script::evaluate(
      "v[1] == '18446744073709551616' and v[2] == '-" + ten_400 + "' and math.type(v[1]) == nil", {{"v", value}});
  ASSERT_TRUE(evaluated.has_value()) << evaluated.error();
  EXPECT_EQ(evaluated->json, true);
  // Two such values are equal in a check exactly when they are.
  const Json big = quorvel_core::read_json("18446744073709551616").value();
  const Json next = quorvel_core::read_json("18446744073709551617").value();
  EXPECT_TRUE(ScriptChecker("result == expected").check({big, big, nullptr}).pass);
  EXPECT_FALSE(ScriptChecker("result == expected").check({next, big, nullptr}).pass);
}

TEST(LuaConversion, ScriptValuesToJson) {
  // Division always gives a float, so 6 / 2 is 3.0. Infinity and NaN become null. Tables, threads
  // and userdata become null but keep their Lua type name.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"2 + 3", "5", "integer"},
      {"7 / 2", "3.5", "float"},
      {"6 / 2", "3.0", "float"},
      {"-5", "-5", "integer"},
      {"1 / 0", "null", "float"},
      {"0 / 0", "null", "float"},
      {"{1, 2}", "null", "table"},
      {"nil", "null", "nil"},
      {"'x' .. 1", "\"x1\"", "string"},
      {"coroutine.create(print)", "null", "thread"},
      {"io.stdout", "null", "userdata"},
  };
  for (const auto& [text, json, type] : cases) {
    const auto value = script::evaluate(text, {});
    ASSERT_TRUE(value.has_value()) << text;
    EXPECT_EQ(quorvel_core::json_text(value->json), json) << text;
    EXPECT_EQ(value->type_name, type) << text;
  }
  // Integers stay apart from floats, and non-negative ones are unsigned.
  EXPECT_TRUE(script::evaluate("2 + 3", {})->json.is_number_unsigned());
  EXPECT_TRUE(script::evaluate("-5", {})->json.is_number_integer());
  EXPECT_TRUE(script::evaluate("6 / 2", {})->json.is_number_float());
}

TEST(LuaConversion, ArraysKeepTheirJsonLength) {
  // Each script is true for its array: the length, then the elements.
  const std::pair<const char*, const char*> cases[] = {
      {"[]", "#v == 0"},
      {"[1, 2]", "#v == 2 and getmetatable(v) == nil"},
      {"[null]", "#v == 1 and v[1] == nil"},
      {"[null, null]", "#v == 2"},
      {"[null, 1]", "#v == 2 and v[1] == nil and v[2] == 1"},
      {"[1, null, 3]", "#v == 3 and v[2] == nil and v[3] == 3"},
      {"[1, 2, null]", "#v == 3 and v[2] == 2 and v[3] == nil and v[4] == nil"},
      {"[1, null, null, null, null, null, null, null, null, 10]", "#v == 10 and v[10] == 10"},
      {"[[null], {\"a\": [null, null]}]", "#v == 2 and #v[1] == 1 and #v[2].a == 2"},
      // The library's functions take the length from # as well.
      {"[null, 2, null]", "select('#', table.unpack(v)) == 3"},
  };
  for (const auto& [array, check] : cases) {
    const auto value = script::evaluate(check, {{"v", Json::parse(array)}});
    ASSERT_TRUE(value.has_value()) << value.error();
    EXPECT_EQ(value->json, true) << array << ": " << check;
  }
}

TEST(LuaConversion, MapHoldsEveryKey) {
  // null members become nil, so {"c":null} arrives as a table with no keys, and pairs on the outer
  // object counts exactly 2 keys.
  const Json value = Json::parse(R"({"b":1,"a":[10,{"c":null}]})");
  const auto keys = script::evaluate(
      "local n = 0 for _ in pairs(v) do n = n + 1 end "
      "return n == 2 and v.b == 1 and v.a[1] == 10 and next(v.a[2]) == nil",
      {{"v", value}});
  ASSERT_TRUE(keys.has_value());
  EXPECT_EQ(keys->json, true);
}

TEST(LuaEngine, KeepsFirstCompileError) {
  // `return x = = 1` fails first; the plain chunk fails too, differently.
  const auto value = script::evaluate("x = = 1", {});
  ASSERT_FALSE(value.has_value());
  EXPECT_EQ(value.error(), "chunk:1: <eof> expected near '='");
  // A text that only compiles as statements.
  EXPECT_EQ(script::evaluate("x = 4 return x * 2", {})->json, 8);
  // Binary chunks are refused.
  EXPECT_FALSE(script::evaluate(std::string("\x1bLua"), {}).has_value());
}

TEST(LuaEngine, ConvertsDeeplyNestedValues) {
  std::string text;
  // Conversion must handle 10000 levels, and the loop counts one level for each table it steps
  // into.
  for (int i = 0; i < 10000; ++i) text += '[';
  for (int i = 0; i < 10000; ++i) text += ']';
  const Json deep = Json::parse(text);
  const auto depth = script::evaluate(
      "local n = 0 while type(v) == 'table' do n = n + 1 v = v[1] end return n", {{"v", deep}});
  ASSERT_TRUE(depth.has_value()) << depth.error();
  EXPECT_EQ(depth->json, 10000);
}

// A stop check that says stop only on its `stop_at`-th question, and no more
// after it, as a handler that raises once does.
struct CountingStop {
  // With stop_at 3, the answers run false, false, true and then false for good. With stop_at 0 the
  // answer is never true, since asked is already 1 at the first call.
  int stop_at;
  int asked = 0;
  bool operator()() { return ++asked == stop_at; }
};

TEST(LuaEngine, StopEndsTheEvaluationWhateverTheScriptDoes) {
  // Each script either loops forever, or catches the stop by pcall, xpcall or a coroutine, or
  // loops inside __tostring while the error is reported. Even though the stop check says yes only
  // once, evaluation must still end with stopped_text.
  const char* never_ending[] = {
      "while true do end return true",
      // Catching the stop does not carry the script on.
      "while true do pcall(function() while true do end end) end",
      "while true do xpcall(function() while true do end end, debug.traceback) end",
      "local co = coroutine.wrap(function() while true do end end) pcall(co) return true",
      "local n = 0 while true do local co = coroutine.create(function() while true do end end) "
      "coroutine.resume(co) n = n + 1 end",
      "error(setmetatable({}, {__tostring = function() while true do end end}))",
  };
  for (const char* text : never_ending) {
    CountingStop stop{.stop_at = 3};
    // std::ref passes the counter itself, so the test can read stop.asked afterwards.
    const auto value = script::evaluate(text, {}, std::ref(stop));
    ASSERT_FALSE(value.has_value()) << text;
    EXPECT_EQ(value.error(), script::stopped_text) << text;
    EXPECT_GE(stop.asked, 3) << text;
  }
}

TEST(LuaEngine, StopCheckThatNeverSaysStopChangesNothing) {
  CountingStop never{.stop_at = 0};
  // 1 + 2 + … + 100000 = 100000 × 100001 / 2 = 5000050000.
  const auto value = script::evaluate("local s = 0 for i = 1, 100000 do s = s + i end return s", {}, std::ref(never));
  ASSERT_TRUE(value.has_value()) << value.error();
  EXPECT_EQ(value->json, 5000050000);
  // More than 10 questions show that the stop check is polled again and again while the loop runs,
  // not asked once.
  EXPECT_GT(never.asked, 10);
  // Errors keep their own text.
  EXPECT_EQ(script::evaluate("error('own')", {}, std::ref(never)).error(), "chunk:1: own");
}

TEST(ScriptChecker, StopsWhenTheThreadsRunIsCancelled) {
  using namespace std::chrono_literals;
  namespace process = quorvel_runner::process;
  auto cancellation = process::Cancellation::create();
  ASSERT_TRUE(cancellation.has_value());
  // The canceller cancels after 200 ms from another thread. The scope ties that cancellation to
  // this thread, which is what stops the endless loop inside check.
  std::jthread canceller([&] {
    std::this_thread::sleep_for(200ms);
    (*cancellation)->cancel();
  });
  const auto begin = std::chrono::steady_clock::now();
  const process::CancellationScope scope(**cancellation);
  const auto output = ScriptChecker("while true do end return true").check({1, 1, nullptr});
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 1s);
  EXPECT_FALSE(output.pass);
  EXPECT_EQ(output.message, "Lua evaluation error: evaluation stopped");
}

}  // namespace
