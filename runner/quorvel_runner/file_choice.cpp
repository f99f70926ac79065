#include "quorvel_runner/file_choice.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "quorvel_core/text/utf8.hpp"

namespace quorvel_runner::python {

namespace models = quorvel_core::models;

namespace {

// The last component of a slash-separated path, ignoring empty and "."
// components; none for an empty path or one ending in "..".
std::optional<std::string_view> last_component(std::string_view path) {
  std::optional<std::string_view> last;
  while (!path.empty()) {
    const auto slash = path.find('/');
    const auto piece = path.substr(0, slash);
    if (!piece.empty() && piece != ".") last = piece;
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  if (last == "..") return std::nullopt;
  return last;
}

// The name without its final extension; a name without a dot, or whose only
// dot leads, is its own stem. The path itself when it names no file.
std::string_view stem_or_whole(std::string_view path) {
  const auto name = last_component(path);
  if (!name) return path;
  const auto dot = name->rfind('.');
  if (dot == std::string_view::npos || dot == 0) return *name;
  return name->substr(0, dot);
}

// Drops leading "<digits>_" prefixes: 7_12_main.py and _main.py become main.py.
std::string_view strip_numeric_prefixes(std::string_view name) {
  for (auto underscore = name.find('_'); underscore != std::string_view::npos; underscore = name.find('_')) {
    const auto prefix = name.substr(0, underscore);
    if (!std::all_of(prefix.begin(), prefix.end(), [](char c) { return c >= '0' && c <= '9'; })) break;
    name.remove_prefix(underscore + 1);
  }
  return name;
}

int base_score(std::string_view name, std::string_view hint_stem) {
  const auto stripped = strip_numeric_prefixes(name);
  const auto stem = stem_or_whole(stripped);
  if (stem == hint_stem) return 100;
  if (stem.starts_with(hint_stem)) return 80;
  if (stripped.find(hint_stem) != std::string_view::npos) return 60;
  if (name.find(hint_stem) != std::string_view::npos) return 40;
  return 0;
}

bool defines_function(const std::filesystem::path& path, std::string_view function) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad() || !quorvel_core::text::is_valid_utf8(text)) return false;
  return text.find("def " + std::string(function)) != std::string::npos;
}

// The file's name when it has one that is valid UTF-8.
std::optional<std::string_view> usable_name(const models::StudentFile& file) {
  const auto name = last_component(file.path.native());
  if (!name || !quorvel_core::text::is_valid_utf8(*name)) return std::nullopt;
  return name;
}

}  // namespace

std::optional<models::StudentFile> find_student_file_with_hint(const std::vector<models::StudentFile>& files,
                                                               std::string_view hint,
                                                               std::optional<std::string_view> function) {
  for (const auto& file : files) {
    const auto name = usable_name(file);
    if (name && name->ends_with(hint)) return file;
  }

  const auto hint_stem = stem_or_whole(hint);
  // Strictly greater: of equal scores the first given wins.
  const models::StudentFile* best = nullptr;
  int best_score = 0;
  for (const auto& file : files) {
    const auto name = usable_name(file);
    if (!name) continue;
    int score = base_score(*name, hint_stem);
    if (function && defines_function(file.path, *function)) score += 200;
    if (score > best_score) {
      best = &file;
      best_score = score;
    }
  }
  if (!best) return std::nullopt;
  return *best;
}

}  // namespace quorvel_runner::python
