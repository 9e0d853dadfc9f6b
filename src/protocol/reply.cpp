#include "protocol/reply.hpp"

#include "base/failure.hpp"
#include "base/text.hpp"

namespace zivra {

namespace {

// Both forms of the call spread one expression: window.__zivraResolve(...EXPRESSION);
constexpr std::string_view kSpread = "window.__zivraResolve(...";
constexpr std::string_view kStart = "window.__zivraResolve(...[";
static_assert(kStart.starts_with(kSpread));
constexpr std::string_view kEnd = "]);";

// From this size on a reply goes through the page's JSON reader: the engine reads a large
// value several times faster as JSON text than as the script of an object literal (a saved
// state near its bound reaches the page in about half the time).
constexpr std::size_t kReadAsJsonFrom = 64 * 1024;

// The call up to its value: the opening, the id and whether it succeeded. An id that is not
// UTF-8 is written with U+FFFD, so the page can still match it.
std::string opening(const std::string& id, bool ok, std::size_t valueSize = 0) {
  std::string script;
  script.reserve(kStart.size() + id.size() + valueSize + kEnd.size() + 9);
  script += kStart;
  if (!json::appendCompact(script, json::Value(id))) {
    script.resize(kStart.size());
    (void)json::appendCompact(script, json::Value(text::repairedUtf8(id)));
  }
  script += ok ? ",true," : ",false,";
  return script;
}

// The same call with the array handed to JSON.parse. A member named "__proto__" in an object
// written as script is no member: the engine takes it for the object's prototype, so the page
// would get the value without it; JSON.parse makes every name a member. A large reply is read
// this way too. Text that has no JSON string form stays as it was written.
std::string readByTheJsonReader(std::string script) {
  const std::string_view array =
      std::string_view(script).substr(kStart.size() - 1, script.size() - kStart.size() - 1);
  std::string parsed = std::string(kSpread) + "JSON.parse(";
  parsed.reserve(parsed.size() + script.size() + script.size() / 8 + 8);
  // A JSON string is a script string too: the writer escapes the line separators as well.
  if (!json::appendCompact(parsed, json::Value(array))) return script;
  parsed += "));";
  return parsed;
}

std::optional<std::string> write(const std::string& id, bool ok, const json::Value& value) {
  // The array [id, ok, value] is written piece by piece into the one text, so a large value
  // is serialised in place instead of being copied into an array or a second string.
  auto script = opening(id, ok);
  if (!json::appendCompact(script, value)) return std::nullopt;
  script += kEnd;
  if (script.size() >= kReadAsJsonFrom || script.find("\"__proto__\"") != std::string::npos) {
    return readByTheJsonReader(std::move(script));
  }
  return script;
}

}  // namespace

std::string replyCallWithText(const std::string& id, std::string_view valueText) {
  auto script = opening(id, true, valueText.size());
  script.append(valueText).append(kEnd);
  // Text not of our writer may also spell the name with escapes ("\u005f_proto__"), which a
  // script reads as the same name; an escape is rare in the records it carries.
  if (valueText.find("__proto__") != std::string_view::npos ||
      valueText.find("\\u") != std::string_view::npos || script.size() >= kReadAsJsonFrom) {
    return readByTheJsonReader(std::move(script));
  }
  return script;
}

std::string replyArguments(const std::string& id, const Outcome& outcome) {
  const auto script = replyCall(id, outcome);
  // Without any answer the bridge's own failure sentence stands.
  if (!script) return "[\"\",false,\"\"]";
  return script->substr(kSpread.size(), script->size() - kSpread.size() - 2);
}

std::optional<std::string> replyCall(const std::string& id, const Outcome& outcome) {
  // A success value is written where it lies: a history answer is a megabyte.
  const json::Value failureText = outcome ? json::Value() : json::Value(errorText(outcome.error()));
  const json::Value& value = outcome ? *outcome : failureText;
  if (auto script = write(id, outcome.has_value(), value)) return script;
  // Text that is not UTF-8 (a file name, a byte cut in two) is repaired here, for every
  // action, so the page still gets its answer.
  if (auto script = write(id, outcome.has_value(), json::withRepairedText(value))) return script;
  // Still no JSON form (a number that is not finite): the call fails rather than waits.
  return write(id, false, json::Value(messages::operationFailed));
}

}  // namespace zivra
