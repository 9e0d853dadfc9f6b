#pragma once

#include <cstddef>

#include "app/host.hpp"
#include "base/json.hpp"
#include "protocol/completion.hpp"

namespace zivra {

// The longest sentence the page may have announced, in characters: the plan's summary is a
// few hundred.
inline constexpr std::size_t kAnnouncementLimit = 1000;

// The `announce` action: the payload's "text", a string of at most `kAnnouncementLimit`
// characters, goes to the window to be spoken by a screen reader; {"ok": true} at once,
// whether or not the toolkit can announce. Anything else is refused as data out of shape.
void announce(Host& host, const json::Object& payload, Completion done);

}  // namespace zivra
