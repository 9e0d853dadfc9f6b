#pragma once

#include <optional>
#include <string>

#include "app/host.hpp"
#include "base/json.hpp"
#include "base/url.hpp"
#include "protocol/completion.hpp"

namespace zivra {

class WebRoot;

// A navigation the web view is about to make, in any frame.
struct NavigationRequest {
  std::optional<std::string> url;  // absent when the request has none
  bool linkActivated = false;      // the user followed a link
};

struct NavigationDecision {
  bool allow = false;
  // A vetted https link to hand to the default browser instead.
  std::optional<URL> openInBrowser;
};

// The page stays inside its folder: navigations to files of the web root proceed,
// everything else is cancelled, and a followed link that passes the https policy goes to the
// browser instead.
NavigationDecision decideNavigation(const WebRoot& root, const NavigationRequest& request);

// A request for a new window never makes one; a vetted https address goes to the browser.
std::optional<URL> newWindowLink(const std::optional<std::string>& url);

// The `openURL` action: the payload's "url", when it passes the https policy, goes to the
// browser and {"ok": true} is answered; anything else is refused.
void openURL(Host& host, const json::Object& payload, Completion done);

}  // namespace zivra
