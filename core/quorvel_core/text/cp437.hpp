// Code page 437, the character set of names in zip archives written without
// the UTF-8 flag by older tools: each byte is one character, the lower half
// as in ASCII, the upper half letters with accents, Greek letters, box
// drawing and symbols.
#pragma once

#include <string>
#include <string_view>

namespace quorvel_core::text {

// `bytes` read as code page 437, as UTF-8 text; distinct byte strings give
// distinct texts.
std::string cp437_to_utf8(std::string_view bytes);

}  // namespace quorvel_core::text
