#include "bridge/reply.hpp"

#include "bridge/failure.hpp"

namespace zivra {

std::optional<std::string> replyCall(const std::string& id, const Outcome& outcome) {
  // The array [id, ok, value] is written piece by piece into the one text, so a large value
  // is serialised in place instead of being copied into an array or a second string.
  std::string script = "window.__zivraResolve(...[";
  if (!json::appendCompact(script, json::Value(id))) return std::nullopt;
  script += outcome ? ",true," : ",false,";
  const bool written = outcome
                           ? json::appendCompact(script, *outcome)
                           : json::appendCompact(script, json::Value(errorText(outcome.error())));
  if (!written) return std::nullopt;
  script += "]);";
  return script;
}

}  // namespace zivra
