#include "platform/constants.hpp"

#include <algorithm>

#include "platform/settings.hpp"

namespace zivra {

const std::string& appID() {
  static const std::string id = Settings::build().appID;
  return id;
}

bool isMarketSymbol(std::string_view symbol) {
  return std::find(symbols.begin(), symbols.end(), symbol) != symbols.end();
}

}  // namespace zivra
