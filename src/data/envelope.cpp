#include "data/envelope.hpp"

namespace zivra {

json::Object envelope(json::Object record, bool cached, bool offline, std::string_view source) {
  json::Object answer = std::move(record);
  answer["cached"] = cached;
  answer["offline"] = offline;
  answer["source"] = source;
  return answer;
}

json::Object historyEnvelope(json::Object record, bool cached, bool offline) {
  return envelope(std::move(record), cached, offline, "Yahoo Finance");
}

}  // namespace zivra
