#include "net/secure_network.hpp"

namespace zivra {

bool SecureNetwork::allowsRedirect(const std::optional<URL>& proposed,
                                   const std::optional<URL>& original) {
  if (!proposed) return false;
  if (proposed->scheme != "https") return false;
  const auto& to = proposed->host;
  const std::optional<std::string> from = original ? original->host : std::nullopt;
  if (!to && !from) return true;
  if (!to || !from) return false;
  return *to == *from;
}

}  // namespace zivra
