#include "bridge/reply.hpp"

#include "bridge/failure.hpp"

namespace zivra {

std::optional<std::string> replyCall(const std::string& id, const Outcome& outcome) {
  // The array [id, ok, value] is written piece by piece, so a large value is serialised in
  // place instead of being copied into an array first.
  auto idText = json::writeCompact(json::Value(id));
  auto valueText = outcome ? json::writeCompact(*outcome)
                           : json::writeCompact(json::Value(errorText(outcome.error())));
  if (!idText || !valueText) return std::nullopt;
  std::string script;
  script.reserve(idText->size() + valueText->size() + 40);
  script += "window.__zivraResolve(...[";
  script += *idText;
  script += outcome ? ",true," : ",false,";
  script += *valueText;
  script += "]);";
  return script;
}

}  // namespace zivra
