#include "bridge/reply.hpp"

#include "bridge/failure.hpp"

namespace zivra {

std::optional<std::string> replyCall(const std::string& id, const Outcome& outcome) {
  json::Array call;
  call.reserve(3);
  call.emplace_back(id);
  call.emplace_back(outcome.has_value());
  if (outcome) {
    call.push_back(*outcome);
  } else {
    call.emplace_back(errorText(outcome.error()));
  }
  auto text = json::writeCompact(call);
  if (!text) return std::nullopt;
  std::string script = "window.__zivraResolve(...";
  script += *text;
  script += ");";
  return script;
}

}  // namespace zivra
