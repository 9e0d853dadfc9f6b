#pragma once

#include <string_view>

#include "platform/json.hpp"

namespace zivra {

// The answer of `history` and `cpi`: a copy of the cache record (every member it carries)
// with "cached", "offline" and "source" set, replacing members of those names.
// Takes the record by value: a caller done with its record moves it in and saves the copy of
// a document that may be megabytes long.
json::Object envelope(json::Object record, bool cached, bool offline, std::string_view source);

// The market-history envelope, whose source is always "Yahoo Finance".
json::Object historyEnvelope(json::Object record, bool cached, bool offline);

}  // namespace zivra
