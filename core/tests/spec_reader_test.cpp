/*
 * Checks TestSpec::deserialize, which turns TOML text into a TestSpec or a TomlError holding a
 * problem string, an optional line and column, and a printed report. Helpers build documents
 * around a fixed meta table. expect_error finds where an ErrorFact's `at` text first appears,
 * turns that byte offset into a 1-based line and character column, and requires the error's
 * position and report to match. The tests cover each record's table and positional array forms,
 * defaults, exact error wording, which fault wins, the nesting bound, TOML-to-JSON conversion
 * including date-times, the report layout for long and wide lines, and that every prefix of a
 * valid document loads or fails with one error.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "quorvel_core/json.hpp"
#include "quorvel_core/models/spec.hpp"

using namespace quorvel_core;
using namespace quorvel_core::models;

namespace {

// Both leave the top-level table open for further keys.
const std::string kMeta = "meta = { name = \"n\", file = \"f.py\", language = \"python\" }\n";
// kMeta plus one case is the smallest document that loads; tests append further keys or tables to
// it.
const std::string kValid = kMeta + "cases = [{ name = \"c\" }]\n";

// A failure is recorded with the report, but an empty TestSpec is still returned, so callers can
// go on without checking.
TestSpec read_ok(const std::string& text) {
  auto spec = TestSpec::deserialize(text);
  EXPECT_TRUE(spec.has_value()) << text << "\n--- gave ---\n" << (spec ? "" : spec.error().report);
  return spec ? *spec : TestSpec{};
}

// The body lands inside the one [[cases]] table. If reading failed, an empty TestCase is returned
// so later checks fail plainly.
TestCase read_case(const std::string& body) {
  auto spec = read_ok(kMeta + "[[cases]]\n" + body);
  return spec.cases.empty() ? TestCase{} : spec.cases.front();
}

// One expected failure: `problem` must equal the error's problem text exactly.
struct ErrorFact {
  std::string text;
  std::string problem;
  std::string at;  // the error points at the first occurrence of this; empty: no position
};

// 1-based line and column, in characters, of `offset` within `text`.
std::pair<std::size_t, std::size_t> position_of(const std::string& text, std::size_t offset) {
  std::size_t line = 1, column = 1;
  // Bytes of the form 10xxxxxx continue a UTF-8 character and do not advance the column, so é
  // counts as one column; a newline resets the column to 1.
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      ++column;
    }
  }
  return {line, column};
}

void expect_error(const ErrorFact& fact) {
  SCOPED_TRACE(fact.text);
  auto spec = TestSpec::deserialize(fact.text);
  ASSERT_FALSE(spec.has_value());
  const TomlError& error = spec.error();
  EXPECT_EQ(error.problem, fact.problem);
  // Without `at`, the error must carry no position, and its report starts with the bare problem.
  if (fact.at.empty()) {
    EXPECT_FALSE(error.position.has_value());
    EXPECT_TRUE(error.report.starts_with(fact.problem + "\n")) << error.report;
  } else {
    const std::size_t offset = fact.text.find(fact.at);
    ASSERT_NE(offset, std::string::npos);
    const auto [line, column] = position_of(fact.text, offset);
    ASSERT_TRUE(error.position.has_value()) << error.report;
    EXPECT_EQ(error.position->line, line) << error.report;
    EXPECT_EQ(error.position->column, column) << error.report;
    // With a position, the report opens with this header, and the problem follows later on its own
    // line after the excerpt and marks.
    EXPECT_TRUE(error.report.starts_with("TOML parse error at line " + std::to_string(line) + ", column " +
                                         std::to_string(column) + "\n"))
        << error.report;
    EXPECT_NE(error.report.find("\n" + fact.problem + "\n"), std::string::npos) << error.report;
  }
  // Every report ends in a newline, with or without a position.
  EXPECT_TRUE(error.report.ends_with("\n"));
}

}  // namespace

TEST(SpecDocument, ReadsEveryTopLevelTableInAnyOrder) {
  // Top-level tables may come in any order, and an unknown table such as title, even holding a
  // date, does not stop loading.
  const auto spec = read_ok(R"(
title = { nested = [1, 2], when = 1979-05-27 }
[[cases]]
name = "first"
[[cases]]
name = "second"
[lint]
command = "lint {file}"
[vars]
limit = 3
[[setup]]
id = "data"
function = "make"
[meta]
name = "spec"
file = "prog.py"
language = "python"
)");
  EXPECT_EQ(spec.meta.name, "spec");
  ASSERT_EQ(spec.cases.size(), 2u);
  EXPECT_EQ(spec.cases[0].name, "first");
  EXPECT_EQ(spec.cases[1].name, "second");
  ASSERT_TRUE(spec.lint.has_value());
  EXPECT_EQ(spec.lint->command, "lint {file}");
  // vars is kept as JSON, and the TOML integer 3 stays an integer.
  EXPECT_EQ(json_text(Json(spec.vars)), R"({"limit":3})");
  ASSERT_EQ(spec.setup.size(), 1u);
  EXPECT_EQ(spec.setup[0].function, "make");
}

TEST(SpecDocument, EmptyCaseListGivesDefaults) {
  const auto spec = read_ok(kMeta + "cases = []\n");
  EXPECT_TRUE(spec.cases.empty());
  EXPECT_TRUE(spec.vars.empty());
  EXPECT_TRUE(spec.setup.empty());
  EXPECT_FALSE(spec.lint.has_value());
}

TEST(SpecDocument, DottedKeysAndHeadersSetTheSameFields) {
  // Dotted keys at the top level fill meta just as a [meta] header would.
  const auto spec = read_ok("meta.name = \"n\"\nmeta.file = \"f\"\nmeta.language = \"l\"\ncases = [{name = \"c\"}]\n");
  EXPECT_EQ(spec.meta.file, "f");
  EXPECT_EQ(spec.cases.at(0).name, "c");
}

TEST(SpecDocument, StructuralErrors) {
  // Key names are case-sensitive, so Meta and CASES do not count. A table where an array is
  // needed, or the reverse, is reported at that value.
  for (const auto& fact : std::vector<ErrorFact>{
           {"", "missing field `meta`"},
           {kMeta, "missing field `cases`"},
           {"title = 1\n", "missing field `meta`"},
           {"Meta = 1\nCASES = []\n", "missing field `meta`"},
           {kMeta + "[cases]\nname = \"c\"\n", "invalid type: map, expected a sequence", "[cases]"},
           {kValid + "vars = [1]\n", "invalid type: sequence, expected a map", "[1]"},
       }) {
    expect_error(fact);
  }
  // The TOML parser refuses repeated keys and headers with its own words.
  for (const auto& text : {kValid + "[meta]\nname = \"again\"\n", kValid + "[lint]\ncommand = \"a\"\ncommand = \"b\"\n"}) {
    auto spec = TestSpec::deserialize(text);
    ASSERT_FALSE(spec.has_value());
    EXPECT_TRUE(spec.error().report.starts_with("TOML parse error at line ")) << spec.error().report;
    EXPECT_NE(spec.error().problem.find("redefine"), std::string::npos) << spec.error().problem;
  }
}

namespace {

// `count` copies of `part` joined by `separator`.
std::string joined(const std::string& part, std::size_t count, const std::string& separator = ".") {
  // A count of 0 still yields one part, because the text starts as a copy of part; joined("k", 3)
  // gives k.k.k.
  std::string text = part;
  for (std::size_t i = 1; i < count; ++i) text += separator + part;
  return text;
}

}  // namespace

TEST(SpecDocument, NestingDeeperThanTheBoundIsRefusedWithItsPosition) {
  // Every header part, key part, array and inline table is one level; the
  // error points at the first part or element below level 256, "deep".
  const std::string problem = "nested deeper than 256 levels of keys, tables and arrays";
  // key(b, a) gives b parts k, then deep, then a more parts. After x., key(255, …) puts x at level
  // 1, the k parts at 2 to 256, and deep at 257.
  const auto key = [](std::size_t before, std::size_t after = 0) {
    return joined("k", before) + ".deep" + (after ? "." + joined("k", after) : "");
  };
  // This is one bracket more than the 254 that load below, so the innermost array passes the bound
  // and the error points at its element.
  const std::string arrays = std::string(255, '[') + "\"deep\"" + std::string(255, ']');
  for (const auto& fact : std::vector<ErrorFact>{
           {kValid + "x." + key(255, 50'000) + " = 1\n", problem, "deep"},
           {kValid + "[" + key(256, 50'000) + "]\n", problem, "deep"},
           {kValid + "[[" + joined("k", 256) + "]]\n", problem, "[[k"},
           {kValid + "[vars]\n  x = 1\n  " + key(255) + " = 1\n", problem, "deep"},
           // A variable 999 levels deep, which no harness could decode.
           {kValid + "[vars]\n" + key(255, 743) + " = 1\n", problem, "deep"},
           {kValid + "[vars]\nv = " + arrays + "\n", problem, "\"deep\""},
           {kValid + "x = { " + joined("k", 100) + " = [{ " + joined("'k'", 99, " . ") + " = { " + key(55) +
                " = 1 } }] }\n",
            problem, "deep"},
           // An array of tables that a later header goes through is a level the text does not show.
           {kValid + "[[t]]\n[t." + key(254) + "]\n", problem, "deep"},
           // The position counts the lines of a multi-line string and the characters before the key.
           {kValid + "s = \"\"\"a\nb\"\"\"\n[é]\nz = 1\n  é2 = { x." + key(253) + " = 1 }\n", problem, "deep"},
           // Up to two quotes before the closing three are the string's own.
           {kValid + "t = { s = \"\"\"a\"\"\"\"\", x." + key(254) + " = 1 }\n", problem, "deep"},
           {kValid + "t = { s = '''a'''', x." + key(254) + " = 1 }\n", problem, "deep"},
       }) {
    // Each case must fail at the first occurrence of `at` with the nesting problem; the long tails
    // of 50,000 parts must not move the position.
    expect_error(fact);
  }
  // Columns start after a byte-order mark, as the parser counts them.
  const auto marked = TestSpec::deserialize("\xEF\xBB\xBF" + key(256) + " = 1\n");
  ASSERT_FALSE(marked.has_value());
  // 256 parts "k." take 512 characters, so deep starts at column 513 with the mark not counted.
  // The excerpt begins with an ellipsis because the line is cut before the fault.
  EXPECT_TRUE(marked.error().report.starts_with("TOML parse error at line 1, column 513\n1 | \u2026k.k."))
      << marked.error().report.substr(0, 100);
  // Dotted keys in inline tables nested 250 deep would make a tree too deep
  // for the parser's stack; they are refused before it is built.
  std::string nested = "x = ";
  // Each of the 250 inline tables opens 200 dotted parts, far beyond 256 levels. Only the problem
  // is compared, not a position.
  for (int i = 0; i < 250; ++i) nested += "{ " + joined("k", 200) + " = ";
  nested += "1" + std::string(250, '}') + "\n";
  const auto refused = TestSpec::deserialize(kValid + nested);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().problem, problem);

  // At the bound, and with dots inside quoted parts, strings, comments and scalars, the document loads.
  const std::string dots(3000, '.');
  // Dots inside quoted key parts, strings, comments, multi-line strings with escaped or extra
  // closing quotes, dates and floats such as 1.5 must not count as levels. Each document sits at
  // or under the bound.
  for (const auto& text : {
           kValid + "x." + joined("k", 255) + " = 1\n",
           kValid + "[" + joined("k", 256) + "]\n",
           kValid + "[[" + joined("k", 255) + "]]\n",
           kValid + "[vars]\n" + joined("k", 255) + " = 1\n",
           kValid + "[vars]\nv = " + std::string(254, '[') + "1" + std::string(254, ']') + "\n",
           kValid + "[[t]]\n[t." + joined("k", 253) + "]\n",
           kValid + "x." + joined("\"a.b\"", 255) + " = 1\n",
           kValid + "[vars]\n" + joined("'a.b'", 255) + " = 1\n",
           kValid + "# " + dots + "\n",
           kValid + "s = \"" + dots + "\\\"" + dots + "\"\n",
           kValid + "s = '" + dots + "\\'\n",
           kValid + "s = \"\"\"\n" + dots + "\\\"\"\"\n" + dots + "\"\"\"\"\nt = 1\n",
           kValid + "s = '''\n" + dots + "\n'' " + dots + "'''''\nt = 1\n",
           kValid + "a = [" + joined("1.5", 2000, ",") + "]\n",
           kValid + "a = [\n  1979-05-27 07:32:00, # a.b.c\n  [1.5, { x.y = 2.5 }],\n]\n[" + joined("k", 256) + "]\n",
       }) {
    auto spec = TestSpec::deserialize(text);
    EXPECT_TRUE(spec.has_value()) << text.substr(0, 200) << "\n--- gave ---\n"
                                  << (spec ? "" : spec.error().report.substr(0, 300));
  }
}

TEST(SpecDocument, FirstFaultInDocumentOrderWins) {
  // `setup` is written before `meta`; `meta` sorts first by name but is reported second.
  expect_error({"[[setup]]\nid = 5\n[meta]\nname = 1\n", "invalid type: integer `5`, expected a string", "5"});
  // Within one table, the key written first fails first, whatever the declaration order.
  expect_error({kMeta + "[[cases]]\ntimeout = -1\nname = 3\n", "invalid value: integer `-1`, expected u64", "-1"});
  // A fault in a present key comes before a missing required field.
  expect_error({"[meta]\nfile = 2\n", "invalid type: integer `2`, expected a string", "2"});
}

TEST(SpecMeta, TableWithOnlyRequiredKeysTakesDefaults) {
  // Optional meta fields start unset or empty, and copy_refs defaults to true.
  const auto meta = read_ok(kValid).meta;
  EXPECT_EQ(meta.name, "n");
  EXPECT_EQ(meta.file, "f.py");
  EXPECT_EQ(meta.language, "python");
  EXPECT_FALSE(meta.function.has_value());
  EXPECT_FALSE(meta.compile.has_value());
  EXPECT_TRUE(meta.imports.empty());
  EXPECT_TRUE(meta.allowed_imports.empty());
  EXPECT_TRUE(meta.copy_refs);
}

TEST(SpecMeta, EveryFieldAndUnknownKeys) {
  // Keys are case-sensitive, so Name is ignored. Unknown keys and subtables such as meta.sub are
  // skipped, and imports keeps duplicates and empty entries.
  const auto meta = read_ok(R"(cases = []
[meta]
Name = "ignored"
name = "n"
extra = { deep = { deeper = 1979-05-27T07:32:00Z } }
file = "f"
language = "l"
function = "fn"
compile = "cc"
imports = ["a.py", "", "a.py"]
copy_refs = false
allowed_imports = ["math"]
[meta.sub]
x = 1
)").meta;
  EXPECT_EQ(meta.name, "n");
  EXPECT_EQ(meta.function, "fn");
  EXPECT_EQ(meta.compile, "cc");
  EXPECT_EQ(meta.imports, (std::vector<std::string>{"a.py", "", "a.py"}));
  EXPECT_FALSE(meta.copy_refs);
  EXPECT_EQ(meta.allowed_imports, std::vector<std::string>{"math"});
}

TEST(SpecMeta, PositionalForm) {
  // An array fills meta fields in this order: name, file, language, function, compile, imports,
  // copy_refs, allowed_imports. Only the first three are needed.
  auto meta = read_ok("meta = [\"n\", \"f\", \"l\"]\ncases = []\n").meta;
  EXPECT_EQ(meta.name, "n");
  EXPECT_EQ(meta.file, "f");
  EXPECT_EQ(meta.language, "l");
  EXPECT_TRUE(meta.copy_refs);
  // Elements past the eighth, here 9 and "x", are ignored.
  meta = read_ok("meta = [\"n\", \"f\", \"l\", \"fn\", \"cc\", [\"i\"], false, [\"m\"], 9, \"x\"]\ncases = []\n").meta;
  EXPECT_EQ(meta.function, "fn");
  EXPECT_EQ(meta.imports, std::vector<std::string>{"i"});
  EXPECT_FALSE(meta.copy_refs);
  EXPECT_EQ(meta.allowed_imports, std::vector<std::string>{"m"});
}

TEST(SpecMeta, Errors) {
  // A missing field is reported at the table that lacks it, whether a [meta] header or an inline
  // table. A date where a table is expected reads as a table with no name, and a short array
  // reports its length against the eight fields.
  for (const auto& fact : std::vector<ErrorFact>{
           {"cases = []\n[meta]\nname = \"n\"\n", "missing field `file`", "[meta]"},
           {"cases = []\n[meta]\nx = 1\n", "missing field `name`", "[meta]"},
           {"cases = []\nmeta = { name = \"n\", file = \"f\" }\n", "missing field `language`", "{ name"},
           {"cases = []\n[meta]\nName = \"n\"\nfile = \"f\"\nlanguage = \"l\"\n", "missing field `name`", "[meta]"},
           {"cases = []\nmeta = [\"n\", \"f\"]\n", "invalid length 2, expected struct TestMeta with 8 elements", "[\"n\""},
           {"meta = []\ncases = []\n", "invalid length 0, expected struct TestMeta with 8 elements", "[]"},
           {"cases = []\nmeta = \"x\"\n", "invalid type: string \"x\", expected struct TestMeta", "\"x\""},
           {"cases = []\nmeta = 4\n", "invalid type: integer `4`, expected struct TestMeta", "4"},
           {"cases = []\nmeta = 1979-05-27\n", "missing field `name`", "1979"},
           {"cases = []\n[meta]\nname = \"n\"\ncopy_refs = \"false\"\n", "invalid type: string \"false\", expected a boolean", "\"false\""},
           {"cases = []\n[meta]\nimports = \"a.py\"\n", "invalid type: string \"a.py\", expected a sequence", "\"a.py\""},
           {"cases = []\n[meta]\nimports = [\"a\", 2]\n", "invalid type: integer `2`, expected a string", "2"},
           {"cases = []\n[meta]\nfunction = 1979-05-27\n", "invalid type: map, expected a string", "1979"},
           {"cases = []\nmeta = [\"n\", \"f\", 1.5]\n", "invalid type: floating point `1.5`, expected a string", "1.5"},
       }) {
    expect_error(fact);
  }
}

TEST(SpecCase, TableWithOnlyNameTakesDefaults) {
  // Every optional case field starts unset, and args starts empty.
  const auto c = read_case("name = \"c\"\n");
  EXPECT_EQ(c.name, "c");
  EXPECT_FALSE(c.id || c.expect || c.expect_error || c.stdin || c.expected_stdout || c.check || c.timeout ||
               c.parametrize || c.function);
  EXPECT_TRUE(c.args.empty());
}

TEST(SpecCase, EveryField) {
  // nan inside expect becomes JSON null. The multi-line string drops the newline right after its
  // opening quotes, while the literal string keeps \n as two characters.
  const auto c = read_case(R"(name = "c"
id = "i"
args = [1, "two", [3], { k = 4 }]
expect = { b = 1.0, a = [true, nan] }
expect_error = "ValueError"
stdin = """
line
"""
expected_stdout = 'raw\n'
check = "approx"
timeout = 5
function = "g"
unknown = { x = 1 }
)");
  EXPECT_EQ(c.id, "i");
  EXPECT_EQ(json_text(Json(c.args)), R"([1,"two",[3],{"k":4}])");
  EXPECT_EQ(json_text(*c.expect), R"({"a":[true,null],"b":1.0})");
  EXPECT_EQ(c.expect_error, "ValueError");
  EXPECT_EQ(c.stdin, "line\n");
  EXPECT_EQ(c.expected_stdout, "raw\\n");
  ASSERT_TRUE(c.check.has_value());
  EXPECT_EQ(std::get<CheckMethod::Simple>(c.check->form).name, "approx");
  EXPECT_EQ(c.timeout, 5u);
  EXPECT_EQ(c.function, "g");
}

TEST(SpecCase, TimeoutBounds) {
  // timeout is an unsigned 64-bit count. Zero and the largest TOML integer, 2^63 − 1, are
  // accepted, while negatives, floats even when whole, strings and booleans are refused.
  EXPECT_EQ(read_case("name = \"c\"\ntimeout = 0\n").timeout, 0u);
  EXPECT_EQ(read_case("name = \"c\"\ntimeout = 9223372036854775807\n").timeout, 9223372036854775807u);
  const std::string prefix = kMeta + "[[cases]]\nname = \"c\"\n";
  for (const auto& fact : std::vector<ErrorFact>{
           {prefix + "timeout = -1\n", "invalid value: integer `-1`, expected u64", "-1"},
           {prefix + "timeout = 2.5\n", "invalid type: floating point `2.5`, expected u64", "2.5"},
           {prefix + "timeout = 2.0\n", "invalid type: floating point `2.0`, expected u64", "2.0"},
           {prefix + "timeout = \"5\"\n", "invalid type: string \"5\", expected u64", "\"5\""},
           {prefix + "timeout = true\n", "invalid type: boolean `true`, expected u64", "true"},
       }) {
    expect_error(fact);
  }
}

TEST(SpecCase, PositionalFormAndElementErrors) {
  // Positional case order here is name, id, args, expect, expect_error, stdin, expected_stdout,
  // check, timeout, parametrize, function. A twelfth element is ignored, and the one-element array
  // [4] gives a parametrize with count 4.
  auto spec = read_ok(kMeta + "cases = [[\"only\"], [\"full\", \"i\", [1], 2, \"E\", \"in\", \"out\", \"exact\", 3, [4], "
                              "\"fn\", \"ignored\"]]\n");
  ASSERT_EQ(spec.cases.size(), 2u);
  EXPECT_EQ(spec.cases[0].name, "only");
  EXPECT_FALSE(spec.cases[0].timeout.has_value());
  const auto& full = spec.cases[1];
  EXPECT_EQ(full.expect, Json(2));
  EXPECT_EQ(full.expected_stdout, "out");
  EXPECT_EQ(full.timeout, 3u);
  ASSERT_TRUE(full.parametrize.has_value());
  EXPECT_EQ(full.parametrize->count, 4u);
  EXPECT_EQ(full.function, "fn");
  // The missing-name fault of the second [[cases]] is reported at that header, which its trailing
  // comment makes findable past the first.
  for (const auto& fact : std::vector<ErrorFact>{
           {kMeta + "cases = [\"c\"]\n", "invalid type: string \"c\", expected struct TestCase", "\"c\""},
           {kMeta + "cases = [[]]\n", "invalid length 0, expected struct TestCase with 11 elements", "[]"},
           {kMeta + "cases = [1979-05-27]\n", "missing field `name`", "1979"},
           {kMeta + "[[cases]]\nid = \"x\"\n", "missing field `name`", "[[cases]]"},
           {kMeta + "[[cases]]\nname = \"a\"\n[[cases]] # second\nName = \"b\"\n", "missing field `name`", "[[cases]] # second"},
           {kMeta + "[[cases]]\nname = \"c\"\nargs = { a = 1 }\n", "invalid type: map, expected a sequence", "{ a"},
       }) {
    expect_error(fact);
  }
}

TEST(SpecCheck, AcceptedForms) {
  // check accepts a string, which names a simple method, or a table or array read as a CheckSpec.
  // A missing check falls back to a default CheckMethod.
  const auto check_of = [](const std::string& value) {
    return read_case("name = \"c\"\ncheck = " + value + "\n").check.value_or(CheckMethod{});
  };
  EXPECT_EQ(std::get<CheckMethod::Simple>(check_of("\"\"").form).name, "");
  EXPECT_EQ(std::get<CheckMethod::Simple>(check_of("'unknown'").form).name, "unknown");

  auto table = std::get<CheckSpec>(check_of("{ builtin = \"approx\", tolerance = 1, other = [1] }").form);
  EXPECT_EQ(table.builtin, "approx");
  ASSERT_TRUE(table.tolerance.has_value());
  // An integer tolerance is read as the double 1.0.
  EXPECT_EQ(*table.tolerance, 1.0);

  table = std::get<CheckSpec>(check_of("[\"exact\"]").form);
  EXPECT_EQ(table.builtin, "exact");
  EXPECT_FALSE(table.script.has_value());

  // Positional CheckSpec order is builtin, script, python, exec, wasm, tolerance, function.
  table = std::get<CheckSpec>(check_of("[\"b\", \"s\", \"p\", \"e\", \"w\", 0.5, \"f\"]").form);
  EXPECT_EQ(table.wasm, "w");
  EXPECT_EQ(table.tolerance, 0.5);
  EXPECT_EQ(table.function, "f");

  // An empty table, an empty array or a date each read as a CheckSpec with nothing set.
  for (const auto* empty : {"{}", "[]", "1979-05-27T07:32:00"}) {
    table = std::get<CheckSpec>(check_of(empty).form);
    EXPECT_FALSE(table.builtin || table.script || table.python || table.exec || table.wasm || table.tolerance ||
                 table.function)
        << empty;
  }

  // A check table section under a case.
  const auto c = read_case("name = \"c\"\n[cases.check]\npython = \"checker.py\"\n");
  EXPECT_EQ(std::get<CheckSpec>(c.check->form).python, "checker.py");
}

TEST(SpecCheck, EveryFailureIsTheSameErrorAtTheCheckValue) {
  const std::string prefix = kMeta + "[[cases]]\nname = \"c\"\n";
  // Any value that fits neither a name nor a CheckSpec gives this one message at the check value,
  // including wrong field types, non-strings, and an eight-element array.
  const std::string problem = "data did not match any variant of untagged enum CheckMethod";
  for (const auto* value : {"1", "1.5", "true", "{ tolerance = \"x\" }", "{ python = 3 }",
                            "[\"a\", \"b\", \"c\", \"d\", \"e\", 1.0, \"f\", \"g\"]", "[1, 2, 3, 4, 5, 6, 7, 8]",
                            "[true]"}) {
    expect_error({prefix + "check = " + value + "\n", problem, value});
  }
  // A check section reports at its header.
  expect_error({prefix + "[cases.check]\nbuiltin = 1\n", problem, "[cases.check]"});
}

TEST(SpecParametrize, DefaultsAndFields) {
  // Only count is required; seed, args and every oracle field default to unset or empty.
  auto p = read_case("name = \"c\"\n[cases.parametrize]\ncount = 3\n").parametrize.value();
  EXPECT_EQ(p.count, 3u);
  EXPECT_FALSE(p.seed.has_value());
  EXPECT_TRUE(p.args.empty());
  EXPECT_FALSE(p.oracle.reference || p.oracle.script || p.oracle.check || p.oracle.python);

  p = read_case(R"toml(name = "c"
[cases.parametrize]
seeds = 4
count = 0
[cases.parametrize.args]
y = "int(1, 5)"
"two words" = "choice([1])"
[cases.parametrize.oracle]
reference = "ref.py"
script = "x + 1"
python = "p.py"
unknown = 1
)toml")
          .parametrize.value();
  EXPECT_EQ(p.count, 0u);
  EXPECT_FALSE(p.seed.has_value());
  EXPECT_EQ(p.args, (std::map<std::string, std::string>{{"y", "int(1, 5)"}, {"two words", "choice([1])"}}));
  EXPECT_EQ(p.oracle.reference, "ref.py");
  EXPECT_EQ(p.oracle.script, "x + 1");
  EXPECT_EQ(p.oracle.python, "p.py");

  // Positional order is count, seed, args, oracle. A date where args is expected becomes one entry
  // under the date marker key, holding its text as in DateTimeTexts.
  p = read_case("name = \"c\"\nparametrize = [2, 7, 1979-05-27, [\"r\"]]\n").parametrize.value();
  EXPECT_EQ(p.seed, 7u);
  EXPECT_EQ(p.args, (std::map<std::string, std::string>{{"$__toml_private_datetime", "1979-05-27"}}));
  EXPECT_EQ(p.oracle.reference, "r");
  EXPECT_FALSE(p.oracle.script.has_value());

  // An oracle given as an empty array, an empty table or a time reads as an oracle with nothing
  // set.
  for (const auto* empty_oracle : {"[]", "{}", "07:00:00"}) {
    p = read_case(std::string("name = \"c\"\nparametrize = { count = 1, oracle = ") + empty_oracle + " }\n")
            .parametrize.value();
    EXPECT_FALSE(p.oracle.reference || p.oracle.script || p.oracle.check || p.oracle.python) << empty_oracle;
  }
}

TEST(SpecParametrize, Errors) {
  const std::string prefix = kMeta + "[[cases]]\nname = \"c\"\n";
  // args values must be strings, and an oracle given as a string is refused as not being its
  // record.
  for (const auto& fact : std::vector<ErrorFact>{
           {prefix + "parametrize = { count = -1 }\n", "invalid value: integer `-1`, expected u64", "-1"},
           {prefix + "parametrize = { count = 2.0 }\n", "invalid type: floating point `2.0`, expected u64", "2.0"},
           {prefix + "parametrize = { seed = 1 }\n", "missing field `count`", "{ seed"},
           {prefix + "[cases.parametrize]\nseed = -2\ncount = 1\n", "invalid value: integer `-2`, expected u64", "-2"},
           {prefix + "parametrize = { count = 1, args = { x = 5 } }\n", "invalid type: integer `5`, expected a string",
            "5 }"},
           {prefix + "parametrize = { count = 1, args = [\"x\"] }\n", "invalid type: sequence, expected a map", "[\"x\"]"},
           {prefix + "parametrize = { count = 1, oracle = \"ref.py\" }\n",
            "invalid type: string \"ref.py\", expected struct Oracle", "\"ref.py\""},
           {prefix + "parametrize = 3\n", "invalid type: integer `3`, expected struct Parametrize", "3"},
           {prefix + "parametrize = []\n", "invalid length 0, expected struct Parametrize with 4 elements", "[]"},
           {prefix + "parametrize = 1979-05-27\n", "missing field `count`", "1979"},
       }) {
    expect_error(fact);
  }
}

TEST(SpecSetupAndLint, Fields) {
  // Setup steps need only an id, and ids may repeat. args mix types, with nan becoming null. An
  // empty lint command is accepted, and the integer weight 1 reads as 1.0.
  const auto spec = read_ok(kValid + R"(
[[setup]]
id = "only"
[[setup]]
id = "both"
function = "make"
args = [1, 2.5, "$only", nan]
file = "gen.py"
[[setup]]
id = "both"
[lint]
command = ""
weight = 1
)");
  ASSERT_EQ(spec.setup.size(), 3u);
  EXPECT_FALSE(spec.setup[0].function || spec.setup[0].file);
  EXPECT_TRUE(spec.setup[0].args.empty());
  EXPECT_EQ(spec.setup[1].function, "make");
  EXPECT_EQ(spec.setup[1].file, "gen.py");
  EXPECT_EQ(json_text(Json(spec.setup[1].args)), R"([1,2.5,"$only",null])");
  EXPECT_EQ(spec.setup[2].id, "both");
  EXPECT_EQ(spec.lint->command, "");
  EXPECT_EQ(spec.lint->max_warnings, 10u);
  EXPECT_EQ(spec.lint->weight, 1.0);

  // Positional setup order is id, function, args, file; positional lint order is command,
  // max_warnings, weight, defaulting to 10 and 0.1.
  const auto positional = read_ok(kValid + "setup = [[\"s\", \"f\", [1]]]\nlint = [\"cmd\"]\n");
  EXPECT_EQ(positional.setup.at(0).function, "f");
  EXPECT_FALSE(positional.setup.at(0).file.has_value());
  EXPECT_EQ(positional.lint->command, "cmd");
  EXPECT_EQ(positional.lint->max_warnings, 10u);
  EXPECT_EQ(positional.lint->weight, 0.1);

  // max_warnings may be zero.
  EXPECT_EQ(read_ok(kValid + "lint = { command = \"c\", max_warnings = 0 }\n").lint->max_warnings, 0u);
}

TEST(SpecSetupAndLint, Errors) {
  // A setup.args subtable is refused at its header. weight is read as an f64, so a string there
  // names that type.
  for (const auto& fact : std::vector<ErrorFact>{
           {kValid + "[[setup]]\nfunction = \"f\"\n", "missing field `id`", "[[setup]]"},
           {kValid + "[[setup]]\nid = 1\n", "invalid type: integer `1`, expected a string", "1"},
           {kValid + "[[setup]]\nid = \"s\"\n[setup.args]\nx = 1\n", "invalid type: map, expected a sequence", "[setup.args]"},
           {kValid + "setup = [[]]\n", "invalid length 0, expected struct SetupStep with 4 elements", "[]"},
           {kValid + "setup = [\"s\"]\n", "invalid type: string \"s\", expected struct SetupStep", "\"s\""},
           {kValid + "lint = \"cmd\"\n", "invalid type: string \"cmd\", expected struct LintConfig", "\"cmd\""},
           {kValid + "lint = []\n", "invalid length 0, expected struct LintConfig with 3 elements", "[]"},
           {kValid + "lint = 1979-05-27T07:32:00\n", "missing field `command`", "1979"},
           {kValid + "[lint]\ncommand = \"c\"\nmax_warnings = -1\n", "invalid value: integer `-1`, expected u64", "-1"},
           {kValid + "[lint]\ncommand = \"c\"\nmax_warnings = 2.5\n", "invalid type: floating point `2.5`, expected u64",
            "2.5"},
           {kValid + "[lint]\ncommand = \"c\"\nweight = \"x\"\n", "invalid type: string \"x\", expected f64", "\"x\""},
       }) {
    expect_error(fact);
  }
}

TEST(SpecJsonValues, ConversionOfEveryTomlKind) {
  // Integers stay integers, including 2^63 − 1. Floats print with a fraction, nan and inf become
  // null, and inline-table keys print sorted.
  const auto vars = read_ok(kValid + R"(
[vars]
s = "t"
i = -3
big = 9223372036854775807
f = 1.0
one = 1
nan = nan
inf = -inf
b = false
a = [1, [2.5], { y = 1, x = 2 }]
t = { y = 1, x = 2 }
)")
                        .vars;
  EXPECT_EQ(json_text(Json(vars)),
            R"({"a":[1,[2.5],{"x":2,"y":1}],"b":false,"big":9223372036854775807,"f":1.0,"i":-3,"inf":null,"nan":null,)"
            R"("one":1,"s":"t","t":{"x":2,"y":1}})");
  EXPECT_TRUE(vars.at("f").is_number_float());
  EXPECT_TRUE(vars.at("one").is_number_integer());
}

TEST(SpecJsonValues, DateTimeTexts) {
  // A space or lowercase t becomes T, and z becomes Z. Trailing zeros of fractions are dropped,
  // and offsets, including -00:00, are kept as written.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1979-05-27 07:32:00", "1979-05-27T07:32:00"},
      {"1979-05-27T00:32:00.500-07:00", "1979-05-27T00:32:00.5-07:00"},
      {"07:32:00", "07:32:00"},
      {"07:32:00.000100", "07:32:00.0001"},
      {"1979-05-27", "1979-05-27"},
      {"1979-05-27t07:32:00.123456789z", "1979-05-27T07:32:00.123456789Z"},
      {"1979-05-27T07:32:00Z", "1979-05-27T07:32:00Z"},
      {"1979-05-27T07:32:00+00:00", "1979-05-27T07:32:00+00:00"},
      {"1979-05-27T07:32:00-00:00", "1979-05-27T07:32:00-00:00"},
      {"1979-05-27T07:32:00+05:30", "1979-05-27T07:32:00+05:30"},
  };
  for (const auto& [toml, text] : cases) {
    // Each value is checked both as expect and nested two arrays deep in args, so conversion
    // applies at any depth.
    const auto c = read_case("name = \"c\"\nexpect = " + toml + "\nargs = [[1, " + toml + "]]\n");
    EXPECT_EQ(c.expect, (Json{{"$__toml_private_datetime", text}})) << toml;
    EXPECT_EQ(c.args.at(0).at(1), (Json{{"$__toml_private_datetime", text}})) << toml;
  }
  // A date-time given for a map reads as one entry holding its text.
  const auto vars = read_ok(kValid + "vars = 1979-05-27T07:32:00Z\n").vars;
  EXPECT_EQ(json_text(Json(vars)), R"({"$__toml_private_datetime":"1979-05-27T07:32:00Z"})");
}

std::string repeated(const std::string& text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// Marks cover the faulty value's span, up to 160 characters. Quoted strings in the problem are cut
// to 100 characters with an ellipsis, as the é case shows.
TEST(SpecErrorReport, ShowsTheLineWithMarksUnderTheFaultyPart) {
  const struct {
    std::string text;
    std::string report;
  } cases[] = {
      {kValid + "[lint]\ncommand = 15\n",
       "TOML parse error at line 4, column 11\n"
       "4 | command = 15\n"
       "  |           ^^\n"
       "invalid type: integer `15`, expected a string\n"},
      // Columns count characters; tabs stay in the marks so they line up.
      {"cases = []\n[meta]\nname = \"é\"\n\timports = [\"ü\", 1]\n",
       "TOML parse error at line 4, column 18\n"
       "4 | \timports = [\"ü\", 1]\n"
       "  | \t                ^\n"
       "invalid type: integer `1`, expected a string\n"},
      // A byte-order mark is not part of the first line's columns.
      {"\xEF\xBB\xBFmeta = 1\ncases = []\n",
       "TOML parse error at line 1, column 8\n"
       "1 | meta = 1\n"
       "  |        ^\n"
       "invalid type: integer `1`, expected struct TestMeta\n"},
      // A missing field without a table to point at stands alone.
      {"cases = []\n", "missing field `meta`\n"},
      // Of a long line, 80 characters before the fault and 160 from it are shown.
      {kValid + "[lint]\ncommand = \"" + std::string(10'000, 'a') + "\" oops\n",
       "TOML parse error at line 4, column 10014\n"
       "4 | \u2026" + std::string(78, 'a') + "\" oops\n"
       "  |  " + std::string(80, ' ') + "^^^^\n"
       "Error while parsing key-value pair: expected a comment or whitespace, saw 'o'\n"},
      {kValid + "[lint]\ncommand = \"x\"\nmax_warnings = \"" + repeated("\u00e9", 300) + "\"\n",
       "TOML parse error at line 5, column 16\n"
       "5 | max_warnings = \"" + repeated("\u00e9", 159) + "\u2026\n"
       "  | " + std::string(15, ' ') + std::string(160, '^') + "\n"
       "invalid type: string \"" + repeated("\u00e9", 100) + "\u2026\", expected u64\n"},
  };
  // In the long-line case the ellipsis takes a column of its own, so the marks start 81 columns
  // in: the ellipsis plus the 80 characters kept before the fault.
  for (const auto& c : cases) {
    const auto spec = TestSpec::deserialize(c.text);
    ASSERT_FALSE(spec.has_value()) << c.text;
    EXPECT_EQ(spec.error().report, c.report);
  }

  // Syntax errors keep the parser's words and position.
  const auto spec = TestSpec::deserialize(kMeta + "cases = [\n");
  ASSERT_FALSE(spec.has_value());
  EXPECT_TRUE(spec.error().report.starts_with("TOML parse error at line ")) << spec.error().report;
  EXPECT_NE(spec.error().report.find(spec.error().problem + "\n"), std::string::npos);
}

TEST(SpecRobustness, EveryPrefixOfADocumentGivesARecordOrOneError) {
  const std::string text = kMeta + R"toml(function = "f"
imports = ["a.py"]
[vars]
when = 1979-05-27T00:32:00.5-07:00
t = { a = [1, 2.5, "x"] }
[[setup]]
id = "s"
args = [1, "$x"]
[[cases]]
name = "c"
check = { builtin = "approx", tolerance = 0.1 }
[cases.parametrize]
count = 2
args = { x = "int(1, 3)" }
[cases.parametrize.oracle]
script = "x * 2"
[lint]
command = "lint {file}"
)toml";
  ASSERT_TRUE(TestSpec::deserialize(text).has_value());
  // Each cut must return without crashing. A failure must carry a non-empty problem that also
  // appears in the report, and a cut that happens to leave a valid document may load.
  for (std::size_t cut = 0; cut < text.size(); ++cut) {
    auto spec = TestSpec::deserialize(std::string_view(text).substr(0, cut));
    if (!spec) {
      EXPECT_FALSE(spec.error().problem.empty());
      EXPECT_TRUE(spec.error().report.ends_with(spec.error().problem + "\n") ||
                  spec.error().report.find(spec.error().problem + "\n") != std::string::npos);
    }
  }
}
