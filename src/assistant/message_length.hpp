#pragma once

#include <cstddef>
#include <string_view>

namespace zivra {

// Whether the UTF-8 text has at most `limit` user-perceived characters (extended grapheme
// clusters), exactly as the grapheme break iterator counts them. Texts of the common scripts
// are counted without the iterator: between two code points of grapheme break class Other
// there is always a boundary, so only the stretches around marks, joiners, line breaks,
// Hangul, flags and the like are handed to it.
bool hasAtMostCharacters(std::string_view utf8, std::size_t limit);

}  // namespace zivra
