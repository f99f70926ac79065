// Loading test specifications from files: one file, or every *.toml file of a
// directory in path order, all or nothing.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "quorvel_core/models/spec.hpp"

namespace quorvel_core::spec_loader {

struct SpecError {
  enum class Kind { NotADirectory, Io, Toml };
  Kind kind;
  std::filesystem::path path;
  std::string detail;  // the system's error text, or the TOML error's report

  // The whole message users see.
  std::string fmt() const;
};

// Reads and parses one specification; relative `meta.imports` entries are placed
// under the specification file's directory.
std::expected<models::TestSpec, SpecError> load_spec(const std::filesystem::path& path);

// Every specification of `dir`, in path order; the first failure ends the load.
std::expected<std::vector<models::TestSpec>, SpecError> load_specs_from_dir(const std::filesystem::path& dir);

// A real specification is kilobytes; the bound keeps a file that never ends
// (a FIFO, a link to /dev/zero) from being read until memory runs out.
inline constexpr std::size_t max_spec_file_bytes = std::size_t{128} << 20;

// Reads a whole file as UTF-8 text; the error is the system's description
// ("<message> (os error N)"), "stream did not contain valid UTF-8", "path
// contains a NUL byte", or, past `max_spec_file_bytes`, a text naming the file
// and the bound.
std::expected<std::string, std::string> read_text_file(const std::filesystem::path& path);

}  // namespace quorvel_core::spec_loader
