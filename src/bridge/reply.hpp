#pragma once

#include <optional>
#include <string>

#include "bridge/completion.hpp"

namespace zivra {

// The one line of script that settles a call on the page:
// window.__zivraResolve(...[id, ok, value]); where value is the success value or the error's
// text. Nothing when the array has no JSON form; the call then ends by its time-out.
std::optional<std::string> replyCall(const std::string& id, const Outcome& outcome);

}  // namespace zivra
