/*
 * Maps an extension to a language name by a linear scan of a fixed ten-pair table; ".py" or "PY"
 * match nothing.
 */
#include "quorvel_core/discovery/language.hpp"

#include <array>
#include <utility>

namespace quorvel_core::discovery {

std::optional<std::string> detect_language(std::string_view extension) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> languages{{
      {"py", "python"},
      {"c", "c"},
      {"cc", "cpp"},
      {"cpp", "cpp"},
      {"cxx", "cpp"},
      {"js", "javascript"},
      {"ts", "typescript"},
      {"rs", "rust"},
      {"go", "go"},
      {"java", "java"},
  }};
  // First match wins; "cc", "cpp" and "cxx" all give "cpp".
  for (const auto& [known, language] : languages) {
    if (known == extension) return std::string(language);
  }
  return std::nullopt;
}

}  // namespace quorvel_core::discovery
