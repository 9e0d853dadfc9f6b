#include "net/https.hpp"

#include <algorithm>
#include <cctype>

#include "platform/text.hpp"

namespace zivra {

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
  if (!url->host || url->host->empty()) return std::nullopt;
  if (url->user || url->password) return std::nullopt;
  return url;
}

}  // namespace zivra
