#pragma once

#include <optional>
#include <string>

#include "platform/url.hpp"

namespace zivra {

class Store;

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

// The page stays inside its folder: navigations to files of the store's root proceed,
// everything else is cancelled, and a followed link that passes the https policy goes to the
// browser instead.
NavigationDecision decideNavigation(const Store& store, const NavigationRequest& request);

// A request for a new window never makes one; a vetted https address goes to the browser.
std::optional<URL> newWindowLink(const std::optional<std::string>& url);

}  // namespace zivra
