#include "platform/settings.hpp"

#include "build_settings.hpp"

namespace zivra {

Settings Settings::build() {
  return Settings{
      .appID = ZIVRA_BUILD_APP_ID,
      .chartPrimaryHost = ZIVRA_BUILD_CHART_PRIMARY_HOST,
      .chartSecondaryHost = ZIVRA_BUILD_CHART_SECONDARY_HOST,
      .cpiHost = ZIVRA_BUILD_CPI_HOST,
      .claudeBaseURL = ZIVRA_BUILD_CLAUDE_BASE_URL,
      .claudeKeyPrefix = ZIVRA_BUILD_CLAUDE_KEY_PREFIX,
      .caBundle = ZIVRA_BUILD_CA_BUNDLE,
  };
}

}  // namespace zivra
