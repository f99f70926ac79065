/*
 * Cuts a text to a byte budget without splitting a UTF-8 character. cut_text and cut_in_place keep
 * a prefix and append cut_marker; cut_front puts the marker first and keeps a suffix. The marker's
 * length grows with the total, so each function builds the marker before it sizes the kept part.
 * Then kept_length, or the loop in cut_front, steps over at most three continuation bytes so the
 * cut lands on a character boundary.
 */
#include "quorvel_core/text/cut.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace quorvel_core::text {

namespace {

// A comma goes before each digit whose count of remaining digits is a multiple of three. For
// 1234567 the seven digits get commas before indexes 1 and 4, giving 1,234,567.
std::string grouped_digits(std::size_t number) {
  const std::string digits = std::to_string(number);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

// Continuation bytes match 10xxxxxx. A cut just before one would split a character.
bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// How many bytes of `text` stay when it is cut to `budget` with `marker`.
std::size_t kept_length(std::string_view text, std::size_t budget, std::string_view marker) {
  // kept is zero when the marker alone fills the budget, and then only the marker is returned.
  // Otherwise text[kept] is the first dropped byte; if it is a continuation byte, its character
  // started earlier and is dropped whole.
  std::size_t kept = budget > marker.size() ? budget - marker.size() : 0;
  // A character is at most four bytes: at most three continuation bytes to drop.
  for (int step = 0; step < 3 && kept > 0 && is_continuation_byte(text[kept]); ++step) --kept;
  return kept;
}

}  // namespace

std::string cut_marker(std::size_t total) {
  return fmt::format("\u2026 [cut: {} bytes in all]", grouped_digits(total));
}

std::string cut_text(std::string_view text, std::size_t budget) {
  if (text.size() <= budget) return std::string(text);
  const std::string marker = cut_marker(text.size());
  std::string out(text.substr(0, kept_length(text, budget, marker)));
  out += marker;
  return out;
}

void cut_in_place(std::string& text, std::size_t budget) {
  if (text.size() <= budget) return;
  const std::string marker = cut_marker(text.size());
  text.resize(kept_length(text, budget, marker));
  text += marker;
  // resize alone keeps the long text's capacity, and shrink_to_fit asks to release it.
  text.shrink_to_fit();
}

std::string cut_front(std::string_view tail, std::size_t total, std::size_t budget) {
  // A tail shorter than total is always marked, even when it fits, because the bytes before it are
  // gone.
  if (tail.size() == total && total <= budget) return std::string(tail);
  std::string out = cut_marker(total);
  // start is the first of the last budget-minus-marker bytes, or the end of tail when the marker
  // fills the budget. Stepping past continuation bytes drops a character whose lead byte fell
  // before start.
  std::size_t start = tail.size() - std::min(tail.size(), budget > out.size() ? budget - out.size() : 0);
  for (int step = 0; step < 3 && start < tail.size() && is_continuation_byte(tail[start]); ++step) ++start;
  out += tail.substr(start);
  return out;
}

}  // namespace quorvel_core::text
