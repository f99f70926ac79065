// TEMPORARY stand-ins for the loader and the specification reader; deleted on merge.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <toml++/toml.h>
#include "quorvel_core/spec_loader.hpp"

namespace quorvel_core {
// Only the `meta` table is read into fields; the text must parse as TOML, and a missing or
// non-table `meta` is reported as an error rather than defaulted.
std::expected<models::TestSpec, models::TomlError> models::TestSpec::deserialize(std::string_view text) {
  try {
    auto table = toml::parse(text);
    auto meta = table["meta"];
    if (!meta.is_table()) return std::unexpected(models::TomlError{{}, "missing field `meta`", "TOML parse error\nmissing field `meta`\n"});
    models::TestSpec spec;
    spec.meta.name = meta["name"].value_or(std::string());
    spec.meta.file = meta["file"].value_or(std::string());
    // A missing `name` or `file` becomes an empty string, a missing `language` becomes "python",
    // and `function` stays unset unless it is a string.
    spec.meta.language = meta["language"].value_or(std::string("python"));
    if (auto f = meta["function"].value<std::string>()) spec.meta.function = *f;
    if (auto* cases = table["cases"].as_array()) spec.cases.resize(cases->size());
    return spec;
  } catch (const toml::parse_error& e) {
    // The parser's description serves both as the short message and, under a heading line, as the
    // full report that load_spec raises.
    return std::unexpected(models::TomlError{{}, std::string(e.description()), "TOML parse error\n" + std::string(e.description()) + "\n"});
  }
}
namespace spec_loader {
std::string SpecError::fmt() const { return "stub: " + path.string() + ": " + detail; }
std::expected<models::TestSpec, SpecError> load_spec(const std::filesystem::path& p) { return std::unexpected(SpecError{SpecError::Kind::Io, p, "stub"}); }
std::expected<std::vector<models::TestSpec>, SpecError> load_specs_from_dir(const std::filesystem::path& p) { return std::unexpected(SpecError{SpecError::Kind::Io, p, "stub"}); }
std::expected<std::string, std::string> read_text_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // errno still holds the cause of the failed open here, so the message gives both its text and
  // its number.
  if (!in) return std::unexpected(std::string(std::strerror(errno)) + " (os error " + std::to_string(errno) + ")");
  std::ostringstream s; s << in.rdbuf();
  // A directory is refused with a fixed message even when opening and reading it did not fail.
  if (std::filesystem::is_directory(path)) return std::unexpected(std::string("Is a directory (os error 21)"));
  std::string t = s.str();
  if (t.find('\xff') != std::string::npos) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return t;
}
}
}
