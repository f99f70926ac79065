#include "quorvel_core/discovery/display_form.hpp"

#include <cstddef>

namespace quorvel_core::discovery {

namespace {

// Length of the well-formed UTF-8 sequence at the start of `bytes`, or, when
// it is ill-formed, minus the length of its maximal invalid prefix (at least 1),
// so that each such prefix is replaced by exactly one U+FFFD.
std::ptrdiff_t sequence_length(std::string_view bytes) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = at(0);
  if (lead < 0x80) return 1;
  std::size_t need = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return -1;
  }
  for (std::size_t i = 1; i <= need; ++i) {
    if (i >= bytes.size()) return -static_cast<std::ptrdiff_t>(i);
    const unsigned char byte = at(i);
    const unsigned char lo = i == 1 ? low : 0x80;
    const unsigned char hi = i == 1 ? high : 0xBF;
    if (byte < lo || byte > hi) return -static_cast<std::ptrdiff_t>(i);
  }
  return static_cast<std::ptrdiff_t>(need + 1);
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const auto length = sequence_length(bytes);
    if (length < 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(length));
  }
  return true;
}

std::string display_form(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  while (!bytes.empty()) {
    const auto length = sequence_length(bytes);
    if (length > 0) {
      text.append(bytes.substr(0, static_cast<std::size_t>(length)));
      bytes.remove_prefix(static_cast<std::size_t>(length));
    } else {
      text.append("\xEF\xBF\xBD");
      bytes.remove_prefix(static_cast<std::size_t>(-length));
    }
  }
  return text;
}

std::string display_path(const std::filesystem::path& path) { return display_form(std::string_view(path.native())); }

}  // namespace quorvel_core::discovery
