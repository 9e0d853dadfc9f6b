#pragma once

#include <cstddef>

// The bounds every value of the system keeps, wherever it is held: in a bridge message, in the
// state file on its way out and on its way back, in a cache record and in a reply that the
// page's engine evaluates. A value within them can be saved, loaded and answered; one beyond
// them is refused where it is met, so nothing is saved that cannot be loaded again. The
// web-process extension reads this header too, so it is free of everything else.

namespace zivra::limits {

// Levels of arrays and objects in one value, the outermost one counted. The page's engine
// evaluates a reply nested some 2,800 levels deep and no deeper; this leaves room to spare, and
// the page's real states are a handful of levels deep.
inline constexpr std::size_t kMaxDepth = 1'000;

// A bridge message wraps its payload, and `saveState` its state, in two more levels.
inline constexpr std::size_t kMaxMessageDepth = kMaxDepth + 2;

// Bytes of the state file, as saved and as loaded.
inline constexpr std::size_t kMaxStateBytes = 4'000'000;

// Bytes of one bridge message as the web process writes it, refused beyond this before it is
// sent and not read beyond it when it comes. The largest message the page sends is a CSV
// export, whose content may hold 10,000,000 bytes; JSON writes each control character other
// than the five with a short escape (\b \f \n \r \t) as six bytes ("\u0001"), and nothing
// else grows more (a quote or a backslash takes two, every other character its own bytes), so
// that content takes at most 60,000,000 bytes. The rest of the message (its members, an id of
// at most 32 characters, a proposed file name) has 100,000 bytes beside it.
inline constexpr std::size_t kMaxMessageBytes = 6 * 10'000'000 + 100'000;

}  // namespace zivra::limits
