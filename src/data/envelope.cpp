#include "data/envelope.hpp"

namespace zivra {

namespace {

constexpr std::string_view kHistorySource = "Yahoo Finance";

std::string envelopeText(std::string_view recordText, bool cached, bool offline,
                         std::string_view source) {
  constexpr std::string_view kSpace = " \t\r\n";
  const auto close = recordText.find_last_not_of(kSpace);
  if (close == std::string_view::npos || close == 0 || recordText[close] != '}') return {};
  // An empty object has no member to follow.
  const auto last = recordText.find_last_not_of(kSpace, close - 1);
  if (last == std::string_view::npos || recordText[last] == '{') return {};
  auto members = json::writeCompact(
      json::Object{{"cached", cached}, {"offline", offline}, {"source", source}});
  if (!members) return {};
  std::string text;
  text.reserve(close + members->size());
  text.append(recordText.substr(0, close));
  text += ',';
  text.append(*members, 1);  // the members without their opening brace
  return text;
}

}  // namespace

json::Object envelope(json::Object record, bool cached, bool offline, std::string_view source) {
  json::Object answer = std::move(record);
  answer["cached"] = cached;
  answer["offline"] = offline;
  answer["source"] = source;
  return answer;
}

json::Object historyEnvelope(json::Object record, bool cached, bool offline) {
  return envelope(std::move(record), cached, offline, kHistorySource);
}

std::string historyEnvelopeText(std::string_view recordText, bool cached, bool offline) {
  return envelopeText(recordText, cached, offline, kHistorySource);
}

}  // namespace zivra
