#include "bridge/reply.hpp"

#include "platform/failure.hpp"
#include "platform/text.hpp"

namespace zivra {

namespace {

std::optional<std::string> write(const std::string& id, bool ok, const json::Value& value) {
  // The array [id, ok, value] is written piece by piece into the one text, so a large value
  // is serialised in place instead of being copied into an array or a second string.
  std::string script = "window.__zivraResolve(...[";
  if (!json::appendCompact(script, json::Value(id))) return std::nullopt;
  script += ok ? ",true," : ",false,";
  if (!json::appendCompact(script, value)) return std::nullopt;
  script += "]);";
  return script;
}

}  // namespace

std::string replyCallWithText(const std::string& id, std::string_view valueText) {
  std::string idText;
  if (!json::appendCompact(idText, json::Value(id))) {
    idText.clear();
    (void)json::appendCompact(idText, json::Value(text::repairedUtf8(id)));
  }
  constexpr std::string_view kStart = "window.__zivraResolve(...[", kEnd = "]);";
  std::string script;
  script.reserve(kStart.size() + idText.size() + valueText.size() + kEnd.size() + 6);
  script.append(kStart).append(idText).append(",true,").append(valueText).append(kEnd);
  return script;
}

std::optional<std::string> replyCall(const std::string& id, const Outcome& outcome) {
  // A success value is written where it lies: a history answer is a megabyte.
  const json::Value failureText = outcome ? json::Value() : json::Value(errorText(outcome.error()));
  const json::Value& value = outcome ? *outcome : failureText;
  if (auto script = write(id, outcome.has_value(), value)) return script;
  // Text that is not UTF-8 (a file name, a byte cut in two) is repaired here, for every
  // action, so the page still gets its answer.
  const std::string repairedId = text::repairedUtf8(id);
  if (auto script = write(repairedId, outcome.has_value(), json::withRepairedText(value))) {
    return script;
  }
  // Still no JSON form (a number that is not finite): the call fails rather than waits.
  return write(repairedId, false, json::Value(messages::operationFailed));
}

}  // namespace zivra
