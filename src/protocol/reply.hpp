#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "protocol/completion.hpp"

namespace zivra {

// The one line of script that settles a call on the page:
// window.__zivraResolve(...[id, ok, value]); where value is the success value or the error's
// text. Text that is not UTF-8 is written with U+FFFD in its place; a value that still has no
// JSON form becomes the failure "הפעולה נכשלה", so every answer reaches the page. A value that
// holds a member named "__proto__", which a script's object literal would not keep as a
// member, is handed to the page's JSON reader instead: window.__zivraResolve(...JSON.parse("…"));
// and so is every reply of 64 KiB or more (a history answer, a large saved state), which the
// engine reads faster as JSON text than as script.
std::optional<std::string> replyCall(const std::string& id, const Outcome& outcome);

// The reply call's arguments alone, as one expression that gives the array [id, ok, value]:
// the same value, in the same form, that the reply call spreads.
std::string replyArguments(const std::string& id, const Outcome& outcome);

// The same line for a success whose value is already JSON text, carried as it stands, or
// handed to the JSON reader when the text names "__proto__", holds a \u escape or is large.
std::string replyCallWithText(const std::string& id, std::string_view valueText);

}  // namespace zivra
