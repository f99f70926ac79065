// TEMPORARY copy of the coming loader interface; removed on merge.
#pragma once
#include <expected>
#include <filesystem>
#include <string>
#include <vector>
#include "quorvel_core/models/spec.hpp"
namespace quorvel_core::spec_loader {
// Describes a failed load: which kind of failure, the path it concerns and a detail text, which
// fmt renders as one message.
struct SpecError { enum class Kind { NotADirectory, Io, Toml }; Kind kind; std::filesystem::path path; std::string detail; std::string fmt() const; };
// Either the parsed spec of one file or the error that stopped it.
std::expected<models::TestSpec, SpecError> load_spec(const std::filesystem::path& path);
// Either the specs of a directory or one SpecError.
std::expected<std::vector<models::TestSpec>, SpecError> load_specs_from_dir(const std::filesystem::path& dir);
// Reports failure as a plain text, not as a SpecError.
std::expected<std::string, std::string> read_text_file(const std::filesystem::path& path);
}
