#pragma once

#include <string>

namespace zivra {

// Values fixed at build time. One value is handed to every client, so tests can point the
// clients at loopback servers and a test authority without another build.
struct Settings {
  std::string appID;
  std::string chartPrimaryHost;    // host[:port] of the primary chart service
  std::string chartSecondaryHost;  // host[:port] of the secondary chart service
  std::string cpiHost;             // host[:port] of the price-index API
  std::string claudeBaseURL;       // absolute https URL ending in "/"
  std::string claudeKeyPrefix;
  std::string caBundle;  // PEM file of trusted authorities; empty means the system's

  // The values of this build.
  static Settings build();
};

}  // namespace zivra
