// Long texts kept in part: a prefix within a byte budget, ending at a UTF-8
// character boundary, then a marker that gives the whole length, so that a
// reader sees both what was kept and how much there was; or, where the end
// matters, the marker and then a suffix.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel_core::text {

// "… [cut: 10,485,744 bytes in all]" for a text of `total` bytes.
std::string cut_marker(std::size_t total);

// A text of at most `budget` bytes, marker included: `text` itself when it
// fits, else its longest prefix that ends at a character boundary and leaves
// room for the marker, followed by the marker.
std::string cut_text(std::string_view text, std::size_t budget);

// The same, in place: only the kept prefix stays allocated.
void cut_in_place(std::string& text, std::size_t budget);

// The end of a text of `total` bytes, of which `tail` holds the last ones
// (the tail of a stream that was not kept whole), within `budget` bytes,
// marker included: `tail` itself when it is the whole text and fits, else the
// marker followed by the longest suffix of `tail` that starts at a character
// boundary and leaves room for the marker.
std::string cut_front(std::string_view tail, std::size_t total, std::size_t budget);

}  // namespace quorvel_core::text
