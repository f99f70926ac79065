/*
 * Bounds what a case result keeps: quoted parts are cut to a fixed size, and the present texts
 * share case_text_budget.
 */
#include "quorvel_core/models/case_texts.hpp"

#include <algorithm>
#include <array>

#include "quorvel_core/text/cut.hpp"

namespace quorvel_core::models {

std::string quoted_part(std::string_view text) { return text::cut_text(text, quoted_text_budget); }

void bound_case_texts(CaseResult& result) {
  std::array<std::string*, 4> texts{};
  std::size_t count = 0;
  if (result.actual) texts[count++] = &*result.actual;
  if (result.expected) texts[count++] = &*result.expected;
  if (result.failure) {
    texts[count++] = &result.failure->message;
    texts[count++] = &result.failure->details;
  }
  // Shortest first, so what a short text leaves unused passes to longer ones.
  std::sort(texts.begin(), texts.begin() + count,
            [](const std::string* left, const std::string* right) { return left->size() < right->size(); });
  std::size_t left = case_text_budget;
  for (std::size_t i = 0; i < count; ++i) {
    // With 1024 KiB and texts of 100, 500, 500 and 500 KiB, the first stays whole and each other
    // is cut to about 308.
    text::cut_in_place(*texts[i], left / (count - i));
    left -= std::min(left, texts[i]->size());
  }
}

}  // namespace quorvel_core::models
