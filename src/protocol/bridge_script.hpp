#pragma once

#include <string>
#include <string_view>

namespace zivra {

// The page side of the bridge, injected at document start into the top frame: defines the
// frozen `Native` with `call(action, payload)` and `__zivraResolve(id, ok, value)`, both as
// non-writable, non-configurable globals, keeping the pending calls out of the page's reach.
std::string_view bridgeScript();

// The same bridge for the first document a window loads, carrying the saved state read as the
// window opened: `keptState` is the reply's arguments for `loadState` (see `replyArguments`).
// The page's first `loadState` is answered from it at once, without a message, when the
// document is `pageUri` loaded by a navigation (not a reload) and no `saveState` came first;
// every other call, and every later document, goes through the messages as before.
std::string bridgeScriptKeeping(std::string_view keptState, std::string_view pageUri);

}  // namespace zivra
