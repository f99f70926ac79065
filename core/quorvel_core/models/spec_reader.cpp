// The field lists of the specification records, the check value's own reading,
// and `TestSpec::deserialize`.
#include "quorvel_core/models/spec.hpp"
#include "quorvel_core/models/nesting_depth.hpp"
#include "quorvel_core/models/toml_reader.hpp"

#include <fmt/format.h>

#include <iterator>

namespace quorvel_core::models {

namespace toml_reader {

// A field list gives the keys a table may hold and, in declaration order, the position of each
// value in the array form; only fields marked true are required.
inline constexpr Field<Oracle> oracle_fields[] = {
    field<&Oracle::reference>("reference"),
    field<&Oracle::script>("script"),
    field<&Oracle::check>("check"),
    field<&Oracle::python>("python"),
};
template <>
struct Shape<Oracle> {
  // The length text is empty because no Oracle field is required, so read_record can never report
  // an invalid length for it.
  static constexpr RecordShape<Oracle> value{"struct Oracle", "", oracle_fields};
};

// count is required: a table without it fails with a missing field, and an empty array fails with
// an invalid length.
inline constexpr Field<Parametrize> parametrize_fields[] = {
    field<&Parametrize::count>("count", true),
    field<&Parametrize::seed>("seed"),
    field<&Parametrize::args>("args"),
    field<&Parametrize::oracle>("oracle"),
};
template <>
struct Shape<Parametrize> {
  // The description is quoted by wrong-type errors and the length text by invalid-length errors.
  static constexpr RecordShape<Parametrize> value{"struct Parametrize", "struct Parametrize with 4 elements",
                                                  parametrize_fields};
};

inline constexpr Field<CheckSpec> check_spec_fields[] = {
    field<&CheckSpec::builtin>("builtin"),
    field<&CheckSpec::script>("script"),
    field<&CheckSpec::python>("python"),
    field<&CheckSpec::exec>("exec"),
    field<&CheckSpec::wasm>("wasm"),
    field<&CheckSpec::tolerance>("tolerance"),
    field<&CheckSpec::function>("function"),
};
template <>
struct Shape<CheckSpec> {
  static constexpr RecordShape<CheckSpec> value{"struct CheckSpec", "", check_spec_fields};
};

// A plain checker name first, then a check table; why the table failed is not
// reported, only that neither form fits.
template <>
struct Reader<CheckMethod> {
  static Read<CheckMethod> read(const toml::node& node, const Document& doc) {
    // A bare string is always taken as a Simple checker name and never tried as a table.
    if (const auto* name = node.as_string()) return CheckMethod{CheckMethod::Simple{name->get()}};
    const auto* array = node.as_array();
    // read_record ignores array items beyond the field list, so an array longer than CheckSpec's
    // seven fields is refused here: eight items fail, while seven or fewer may be read
    // positionally.
    const bool too_long = array && array->size() > std::size(check_spec_fields);
    if (!too_long) {
      // The table reading's own fault is dropped; any failure, even a wrong value inside the
      // table, falls through to the one message below.
      if (auto table = read_record(node, doc, Shape<CheckSpec>::value)) return CheckMethod{std::move(*table)};
    }
    // Points at the check value itself; the read_table that holds it adds the "check" key to the
    // path on the way out.
    return std::unexpected(fault_at(node, "data did not match any variant of untagged enum CheckMethod"));
  }
};

// Only name is required; args and expect are read as raw JSON values through to_json.
inline constexpr Field<TestCase> test_case_fields[] = {
    field<&TestCase::name>("name", true),
    field<&TestCase::id>("id"),
    field<&TestCase::args>("args"),
    field<&TestCase::expect>("expect"),
    field<&TestCase::expect_error>("expect_error"),
    field<&TestCase::stdin>("stdin"),
    field<&TestCase::expected_stdout>("expected_stdout"),
    field<&TestCase::check>("check"),
    field<&TestCase::timeout>("timeout"),
    field<&TestCase::parametrize>("parametrize"),
    field<&TestCase::function>("function"),
};
template <>
struct Shape<TestCase> {
  static constexpr RecordShape<TestCase> value{"struct TestCase", "struct TestCase with 11 elements",
                                               test_case_fields};
};

inline constexpr Field<SetupStep> setup_step_fields[] = {
    field<&SetupStep::id>("id", true),
    field<&SetupStep::function>("function"),
    field<&SetupStep::args>("args"),
    field<&SetupStep::file>("file"),
};
template <>
struct Shape<SetupStep> {
  static constexpr RecordShape<SetupStep> value{"struct SetupStep", "struct SetupStep with 4 elements",
                                                setup_step_fields};
};

inline constexpr Field<LintConfig> lint_config_fields[] = {
    field<&LintConfig::command>("command", true),
    field<&LintConfig::max_warnings>("max_warnings"),
    field<&LintConfig::weight>("weight"),
};
template <>
struct Shape<LintConfig> {
  static constexpr RecordShape<LintConfig> value{"struct LintConfig", "struct LintConfig with 3 elements",
                                                 lint_config_fields};
};

// name, file and language are required; copy_refs stays true when its key is absent, since
// read_table starts from a value-initialised record.
inline constexpr Field<TestMeta> test_meta_fields[] = {
    field<&TestMeta::name>("name", true),
    field<&TestMeta::file>("file", true),
    field<&TestMeta::language>("language", true),
    field<&TestMeta::function>("function"),
    field<&TestMeta::compile>("compile"),
    field<&TestMeta::imports>("imports"),
    field<&TestMeta::copy_refs>("copy_refs"),
    field<&TestMeta::allowed_imports>("allowed_imports"),
};
template <>
struct Shape<TestMeta> {
  static constexpr RecordShape<TestMeta> value{"struct TestMeta", "struct TestMeta with 8 elements",
                                               test_meta_fields};
};

// The top-level fields; meta and cases must be present in every document.
inline constexpr Field<TestSpec> test_spec_fields[] = {
    field<&TestSpec::meta>("meta", true),
    field<&TestSpec::vars>("vars"),
    field<&TestSpec::setup>("setup"),
    field<&TestSpec::cases>("cases", true),
    field<&TestSpec::lint>("lint"),
};
// There is no Shape<TestSpec>, so the generic Reader cannot read a TestSpec as a nested value;
// deserialize hands this shape straight to read_table.
inline constexpr RecordShape<TestSpec> test_spec_shape{"struct TestSpec", "struct TestSpec with 5 elements",
                                                       test_spec_fields};

}  // namespace toml_reader

namespace {

// Turns a too-deep position into a fault with a one-column region and renders it like any other
// fault, so the report quotes that line with a single caret.
TomlError too_deep(SourcePosition at, const toml_reader::Document& doc) {
  const toml::source_position begin{static_cast<toml::source_index>(at.line),
                                    static_cast<toml::source_index>(at.column)};
  const toml::source_region where{begin, {begin.line, begin.column + 1}, nullptr};
  const std::string problem = fmt::format("nested deeper than {} levels of keys, tables and arrays", max_nesting);
  return toml_reader::render({problem, where, {}}, doc);
}

}  // namespace

std::expected<TestSpec, TomlError> TestSpec::deserialize(std::string_view text) {
  // Built first so that every failure below can quote lines from the text.
  const toml_reader::Document doc(text);
  // Depth is checked on the raw text before parsing and on the parsed tree after; a finding at
  // either point ends the reading with the same kind of error.
  if (const auto at = too_deep_in_text(text)) return std::unexpected(too_deep(*at, doc));
  toml::table root;
  // toml::parse reports a syntax error by throwing toml::parse_error, which is rendered at the
  // parser's position.
  try {
    root = toml::parse(text);
  } catch (const toml::parse_error& error) {
    return std::unexpected(toml_reader::render(error, doc));
  }
  if (const auto at = too_deep_in_tree(root)) return std::unexpected(too_deep(*at, doc));
  // The document itself has no header to point at.
  auto spec = toml_reader::read_table(root, std::nullopt, doc, toml_reader::test_spec_shape);
  // The first fault from any field ends the reading; its key path was gathered while unwinding,
  // and render uses it only when the fault has no position.
  if (!spec) return std::unexpected(toml_reader::render(spec.error(), doc));
  return std::move(*spec);
}

}  // namespace quorvel_core::models
