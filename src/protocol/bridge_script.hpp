#pragma once

#include <string_view>

namespace zivra {

// The page side of the bridge, injected at document start into the top frame: defines the
// frozen `Native` with `call(action, payload)` and `__zivraResolve(id, ok, value)`, both as
// non-writable, non-configurable globals, keeping the pending calls out of the page's reach.
std::string_view bridgeScript();

}  // namespace zivra
