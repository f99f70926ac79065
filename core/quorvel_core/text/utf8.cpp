/*
 * Decodes UTF-8 one code point at a time. decode_at checks the lead byte and narrows the allowed
 * range of the second byte, which rejects overlong forms, surrogates and values above U+10FFFF.
 * Validation, lossy decoding, trimming and splitting all walk a text by repeated decode_at calls,
 * advancing by the returned length; that length is at least one byte for valid and ill-formed
 * input alike, so every walk ends. Trimming from the end uses white_space_before, which finds the
 * start of the last character by stepping back over continuation bytes.
 */
#include "quorvel_core/text/utf8.hpp"

namespace quorvel_core::text {

namespace {

// The UTF-8 bytes of U+FFFD, appended once for each ill-formed part.
constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Length of the White_Space character that ends at `end`, 0 when there is none.
std::size_t white_space_before(std::string_view text, std::size_t end) {
  // The caller keeps end above zero. Stepping back stops after three continuation bytes, the most
  // a four-byte character has. If the bytes from start do not decode as exactly one character
  // ending at end, nothing is trimmed.
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  const CodePoint point = decode_at(text.substr(start, end - start));
  if (!point.valid || start + point.length != end) return 0;
  return is_white_space(point.value) ? point.length : 0;
}

}  // namespace

CodePoint decode_at(std::string_view bytes) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(0);
  // ASCII bytes are whole characters.
  if (lead < 0x80) return {lead, 1, true};
  std::size_t length = 0;
  char32_t value = 0;
  // Lead E0 needs a second byte from A0 (lower is overlong) and ED at most 9F (higher encodes
  // surrogates). F0 needs at least 90 (lower is overlong) and F4 at most 8F (higher exceeds
  // U+10FFFF).
  unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    // Bytes 80 to C1 and F5 to FF never start a well-formed character. Each one is its own
    // one-byte ill-formed part.
    return {U'\uFFFD', 1, false};
  }
  for (std::size_t i = 1; i < length; ++i) {
    // Stops at the first byte that is missing or out of range. The i bytes read are the maximal
    // invalid prefix, so E2 82 41 gives length 2 and the next decode starts at 41.
    if (i >= bytes.size() || byte(i) < low || byte(i) > high) return {U'\uFFFD', i, false};
    value = (value << 6) | (byte(i) & 0x3F);
    // Only the second byte has a narrowed range; later bytes are always 80 to BF.
    low = 0x80, high = 0xBF;
  }
  return {value, length, true};
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const CodePoint point = decode_at(bytes.substr(at));
    if (!point.valid) return false;
    at += point.length;
  }
  return true;
}

std::string decode_lossy(std::string&& bytes) {
  // Valid input is moved out with no copy; otherwise the view overload builds a new text.
  if (is_valid_utf8(bytes)) return std::move(bytes);
  return decode_lossy(std::string_view(bytes));
}

std::string decode_lossy(std::string_view bytes) {
  std::string text;
  // The reserve fits the all-valid case; each one-byte part that is replaced adds two bytes more.
  text.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const CodePoint point = decode_at(bytes.substr(at));
    text.append(point.valid ? bytes.substr(at, point.length) : replacement);
    at += point.length;
  }
  return text;
}

// On this POSIX code, native() holds the path's raw bytes, which may be any bytes.
std::string path_text(const std::filesystem::path& path) { return decode_lossy(path.native()); }

bool is_white_space(char32_t c) {
  // The code points with the Unicode White_Space property. NUL and other control bytes outside 09
  // to 0D are not among them.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end) {
    const CodePoint point = decode_at(text.substr(begin, end - begin));
    // An ill-formed part is not white space, so trimming stops at it.
    if (!point.valid || !is_white_space(point.value)) break;
    begin += point.length;
  }
  while (end > begin) {
    // The view starts at begin, so a backward step never reaches bytes already trimmed from the
    // front.
    const std::size_t length = white_space_before(text.substr(begin), end - begin);
    if (length == 0) break;
    end -= length;
  }
  return text.substr(begin, end - begin);
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t piece_start = 0;
  bool in_piece = false;
  for (std::size_t at = 0; at < text.size();) {
    const CodePoint point = decode_at(text.substr(at));
    // Ill-formed bytes belong to pieces and never split them.
    const bool space = point.valid && is_white_space(point.value);
    // A piece closes at the first white space after it. Runs of white space give no empty pieces,
    // and leading white space gives no piece at all.
    if (space && in_piece) pieces.push_back(text.substr(piece_start, at - piece_start));
    if (!space && !in_piece) piece_start = at;
    in_piece = !space;
    at += point.length;
  }
  // A piece that runs to the end of text has no white space after it to close it.
  if (in_piece) pieces.push_back(text.substr(piece_start));
  return pieces;
}

}  // namespace quorvel_core::text
