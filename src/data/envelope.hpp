#pragma once

#include <string>
#include <string_view>

#include "base/json.hpp"

namespace zivra {

// The answer of `history` and `cpi`: a copy of the cache record (every member it carries)
// with "cached", "offline" and "source" set, replacing members of those names.
// Takes the record by value: a caller done with its record moves it in and saves the copy of
// a document that may be megabytes long.
json::Object envelope(json::Object record, bool cached, bool offline, std::string_view source);

// The market-history envelope, whose source is always "Yahoo Finance".
json::Object historyEnvelope(json::Object record, bool cached, bool offline);

// The JSON text of that envelope made from the record's own stored text: the record's members
// as they stand, then the three the envelope sets. The page, which keeps the last of a
// repeated name, reads it as the envelope, so a megabyte record is not written again. Empty
// when the text cannot serve so (no object text, or an empty object); the reply then writes
// the envelope itself. A text that names "__proto__" is carried too: the reply hands it to
// the page's JSON reader, as it does every value that names it.
std::string historyEnvelopeText(std::string_view recordText, bool cached, bool offline);

}  // namespace zivra
