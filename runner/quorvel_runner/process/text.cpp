/*
 * Validates, lossily decodes, trims and splits UTF-8 bytes on one scanner, sequence_length, which
 * measures the sequence at a position against the Unicode well-formedness table. A negative result
 * gives the length of an ill-formed stretch: decoding replaces that stretch once, and the
 * white-space functions step over it as text that is not space. White space is recognised only on
 * well-formed sequences, whose values code_point decodes.
 */
#include "quorvel_runner/process/text.hpp"

#include <cstdint>

namespace quorvel_runner::process {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at `at`, or the length of its maximal
// ill-formed subpart (at least 1) negated.
int sequence_length(std::string_view bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  int length = 0;
  // These bounds apply to the second byte only; the narrower ones below exclude overlong forms
  // (E0, F0), surrogates (ED) and values past U+10FFFF (F4), and the loop resets them to 80..BF
  // after the second byte.
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    // C0, C1, F5..FF and stray continuation bytes are each one ill-formed byte on their own.
    return -1;
  }
  for (int i = 1; i < length; ++i) {
    // Returning -i makes the bytes accepted so far one ill-formed subpart: E2 82 at the end gives
    // -2 and a single U+FFFD, while E0 80 gives -1, so each of those two bytes is replaced on its
    // own.
    if (at + i >= bytes.size()) return -i;
    const unsigned char next = byte(at + i);
    if (next < low || next > high) return -i;
    low = 0x80;
    high = 0xBF;
  }
  return length;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The code point of the well-formed sequence of `length` bytes at `at`.
char32_t code_point(std::string_view text, std::size_t at, int length) {
  const auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(text[i])); };
  if (length == 1) return byte(at);
  // The mask keeps the lead's payload bits: for E2 80 83, 0xE2 & 0x0F = 2, then (2 << 6) | 0 =
  // 0x80, then (0x80 << 6) | 3 = 0x2003.
  char32_t value = byte(at) & (0x7F >> length);
  for (int i = 1; i < length; ++i) value = (value << 6) | (byte(at + i) & 0x3F);
  return value;
}

// Length of the white-space character at `at`, 0 when there is none.
int white_space_at(std::string_view text, std::size_t at) {
  const int length = sequence_length(text, at);
  if (length <= 0) return 0;
  return is_white_space(code_point(text, at, length)) ? length : 0;
}

// Length of the white-space character that ends at `end`, 0 when there is none.
int white_space_before(std::string_view text, std::size_t end) {
  // Needs end > 0. Steps back over at most three continuation bytes to a possible lead, then
  // accepts only a well-formed sequence ending exactly at end, so trailing ill-formed bytes stop
  // the trim.
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  const int length = sequence_length(text, start);
  if (length <= 0 || start + length != end) return 0;
  return is_white_space(code_point(text, start, length)) ? length : 0;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const int length = sequence_length(bytes, at);
    if (length <= 0) return false;
    at += length;
  }
  return true;
}

std::string decode_lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const int length = sequence_length(bytes, at);
    if (length > 0) {
      text.append(bytes.substr(at, length));
      at += length;
    } else {
      text.append(kReplacement);
      at += -length;
    }
  }
  return text;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end) {
    const int length = white_space_at(text, begin);
    if (length == 0) break;
    begin += length;
  }
  // Stops at begin, so text that is all white space comes out empty and no character is taken from
  // both ends.
  while (end > begin) {
    const int length = white_space_before(text, end);
    if (length == 0) break;
    end -= length;
  }
  return text.substr(begin, end - begin);
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t at = 0, piece_start = 0;
  bool in_piece = false;
  while (at < text.size()) {
    const int space = white_space_at(text, at);
    if (space > 0) {
      if (in_piece) pieces.push_back(text.substr(piece_start, at - piece_start));
      in_piece = false;
      at += space;
      continue;
    }
    if (!in_piece) piece_start = at;
    in_piece = true;
    const int length = sequence_length(text, at);
    // Ill-formed bytes stay inside the current piece and are skipped as one whole subpart.
    at += length > 0 ? length : -length;
  }
  if (in_piece) pieces.push_back(text.substr(piece_start));
  return pieces;
}

}  // namespace quorvel_runner::process
