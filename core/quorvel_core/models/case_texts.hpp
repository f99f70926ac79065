// What a report keeps of a case: its texts (`actual`, `expected`, the
// failure's message and details) together within about 1 MiB, whatever a
// student wrote or returned. Verdicts are decided on the whole texts first;
// only what is kept is cut, each cut text ending in a marker that gives its
// whole length.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "quorvel_core/models/result.hpp"

namespace quorvel_core::models {

inline constexpr std::size_t case_text_budget = 1024 * 1024;

// The share of the budget that no text of a case falls below: a text this
// short is never cut. A text that goes into several texts of one case is cut
// to it once, before it is copied.
inline constexpr std::size_t case_text_share = case_text_budget / 4;

// A part quoted inside a longer text (a value in a checker's message, an
// output in the details), at most two of them per text: cut to this as the
// text is made, so that the text stays within its share.
inline constexpr std::size_t quoted_text_budget = 120 * 1024;

// `text` as a part quoted inside a longer text.
std::string quoted_part(std::string_view text);

// Cuts the longest texts of `result` until all four fit case_text_budget
// together: each gets an equal share of what the shorter ones leave.
void bound_case_texts(CaseResult& result);

}  // namespace quorvel_core::models
