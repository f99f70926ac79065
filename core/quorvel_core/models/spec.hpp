// Test-specification records, as read from a TOML document.
//
// Plain values that own everything; copying a TestSpec copies it whole. The
// reader that fills them lives in spec_reader.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quorvel_core/json.hpp"
#include "quorvel_core/models/toml_error.hpp"

namespace quorvel_core::models {

struct TestMeta {
  std::string name;
  std::string file;
  std::string language;
  std::optional<std::string> function;
  std::optional<std::string> compile;
  std::vector<std::string> imports;
  bool copy_refs = true;
  std::vector<std::string> allowed_imports;
};

struct CheckSpec {
  std::optional<std::string> builtin;
  std::optional<std::string> script;
  std::optional<std::string> python;
  std::optional<std::string> exec;
  std::optional<std::string> wasm;
  std::optional<double> tolerance;
  std::optional<std::string> function;
};

// A check value: a plain built-in checker name, or a full check table.
struct CheckMethod {
  struct Simple {
    std::string name;
  };
  using Full = CheckSpec;
  std::variant<Simple, Full> form;
};

struct Oracle {
  std::optional<std::string> reference;
  std::optional<std::string> script;
  std::optional<std::string> check;
  std::optional<std::string> python;
};

struct Parametrize {
  std::uint64_t count = 0;
  std::optional<std::uint64_t> seed;
  std::map<std::string, std::string> args;  // byte order of the names
  Oracle oracle;
};

struct TestCase {
  std::string name;
  std::optional<std::string> id;
  std::vector<Json> args;
  std::optional<Json> expect;
  std::optional<std::string> expect_error;
  std::optional<std::string> stdin;
  std::optional<std::string> expected_stdout;
  std::optional<CheckMethod> check;
  std::optional<std::uint64_t> timeout;
  std::optional<Parametrize> parametrize;
  std::optional<std::string> function;
};

struct SetupStep {
  std::string id;
  std::optional<std::string> function;
  std::vector<Json> args;
  std::optional<std::string> file;
};

struct LintConfig {
  std::string command;
  std::uint64_t max_warnings = 10;
  double weight = 0.1;
};

struct TestSpec {
  TestMeta meta;
  std::map<std::string, Json> vars;
  std::vector<SetupStep> setup;
  std::vector<TestCase> cases;
  std::optional<LintConfig> lint;

  // Reads one specification from a whole document; all or nothing.
  static std::expected<TestSpec, TomlError> deserialize(std::string_view text);
};

}  // namespace quorvel_core::models
