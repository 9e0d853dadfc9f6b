#include "app/navigation_policy.hpp"

#include "net/https.hpp"
#include "storage/store.hpp"

namespace zivra {

NavigationDecision decideNavigation(const Store& store, const NavigationRequest& request) {
  if (!request.url) return {};
  if (store.contains(*request.url)) return {.allow = true, .openInBrowser = std::nullopt};
  // Only a link the user followed may leave for the browser; a script assigning a location,
  // a form or a frame's own load is just cancelled.
  if (!request.linkActivated) return {};
  return {.allow = false, .openInBrowser = https(*request.url)};
}

std::optional<URL> newWindowLink(const std::optional<std::string>& url) {
  if (!url) return std::nullopt;
  return https(*url);
}

}  // namespace zivra
