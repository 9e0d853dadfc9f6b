#include "data/envelope.hpp"

namespace zivra {

json::Object envelope(const json::Object& record, bool cached, bool offline,
                      std::string_view source) {
  json::Object answer = record;
  answer["cached"] = cached;
  answer["offline"] = offline;
  answer["source"] = source;
  return answer;
}

json::Object historyEnvelope(const json::Object& record, bool cached, bool offline) {
  return envelope(record, cached, offline, "Yahoo Finance");
}

}  // namespace zivra
