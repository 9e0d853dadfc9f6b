#pragma once

#include <boost/json.hpp>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace zivra::json {

using Value = boost::json::value;
using Object = boost::json::object;
using Array = boost::json::array;

// Strict parse: no comments, no trailing commas, strict UTF-8, any top-level value, at most
// `limits::kMaxDepth` levels deep.
[[nodiscard]] Result<Value> parse(std::string_view text);

// Parse of a bridge message as the web process writes it: there a value with no JSON form
// (a non-finite number, a date, a function) is marked by a number too large for a double,
// which reads as infinity, so that every representability check refuses it. The message's
// own two levels come on top of the nesting limit; a text longer than
// `limits::kMaxMessageBytes` is refused unread.
[[nodiscard]] Result<Value> parseMessage(std::string_view text);

// Parse where the top level must be an object or an array, as the state file and every
// fetched document require.
[[nodiscard]] Result<Value> parseDocument(std::string_view text);

// Whether every number is finite and every string is valid UTF-8: only such a value has a
// JSON form.
bool isRepresentable(const Value& value);

// A copy whose strings and keys are well-formed UTF-8: each ill-formed sequence becomes
// U+FFFD. Numbers are left as they are.
Value withRepairedText(const Value& value);

// Compact JSON with the members of every object in ascending byte order of their keys:
// the form of everything written to disk or sent to the Claude API. Fails on a value that
// is not representable or is nested deeper than `limits::kMaxDepth`, which could not be read
// back.
[[nodiscard]] Result<std::string> writeSorted(const Value& value);

// Compact JSON in member order, for the reply call, within the same nesting limit. U+2028 and
// U+2029 are escaped so the text is also a valid script expression in older engines.
[[nodiscard]] Result<std::string> writeCompact(const Value& value);

// The same written after what `out` already holds, so a large value needs no second copy.
// False, with `out` holding a part of the text, when the value is not representable.
bool appendCompact(std::string& out, const Value& value);

// A number as JavaScript prints it: shortest round-trip digits, exponent only outside
// 1e-7 <= |x| < 1e21 ("1.5", "0.1", "1e+21", "1e-7").
std::string formatNumber(double number);

}  // namespace zivra::json
