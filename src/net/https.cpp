#include "net/https.hpp"

#include <algorithm>
#include <cctype>

#include "platform/text.hpp"

namespace zivra {
namespace {

// The parser forgives one, two or three slashes after "https:" and takes what follows as
// the host, so "https:///x" would pass for "https://x/". An address is only taken as having a
// host when its text writes an authority: exactly two slashes and something after them.
bool writesAuthority(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  const auto rest = text.substr(colon + 1);
  return rest.size() > 2 && rest.starts_with("//") && rest[2] != '/';
}

}  // namespace

std::optional<URL> https(std::string_view text) {
  constexpr std::size_t kMaxCharacters = 4096;
  // Bytes bound characters from above, so most texts skip the grapheme count.
  if (text.size() > kMaxCharacters && text::characterCount(text) > kMaxCharacters) {
    return std::nullopt;
  }
  auto url = URL::parse(text);
  if (!url) return std::nullopt;
  std::string scheme = url->scheme;
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (scheme != "https") return std::nullopt;
  if (!url->host || url->host->empty() || !writesAuthority(text)) return std::nullopt;
  if (url->user || url->password) return std::nullopt;
  return url;
}

}  // namespace zivra
