#include "app/announcement.hpp"

#include <algorithm>

#include "base/failure.hpp"
#include "base/messages.hpp"

namespace zivra {

void announce(Host& host, const json::Object& payload, Completion done) {
  const auto* text = payload.if_contains("text");
  if (!text || !text->is_string()) return done(std::unexpected(Failure(messages::invalidData)));
  const auto& sentence = text->get_string();
  // The parser gives well-formed UTF-8, so its characters are the bytes that do not continue
  // one.
  const auto characters = static_cast<std::size_t>(std::ranges::count_if(
      sentence, [](char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }));
  if (characters > kAnnouncementLimit) return done(std::unexpected(Failure(messages::invalidData)));
  if (!sentence.empty()) host.announce(std::string(sentence));
  done(json::Value(json::Object{{"ok", true}}));
}

}  // namespace zivra
