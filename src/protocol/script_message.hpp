#pragma once

#include <optional>
#include <string>

#include "base/json.hpp"

namespace zivra {

// A script message as the web engine delivers it: the body, and what the engine itself knows
// of the sending frame (never anything the page can write).
struct ScriptMessage {
  json::Value body;
  bool isMainFrame = false;
  std::optional<std::string> frameURL;
};

}  // namespace zivra
