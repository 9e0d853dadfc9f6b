#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/settings.hpp"
#include "data/cached_source.hpp"
#include "net/session.hpp"
#include "protocol/completion.hpp"

namespace zivra {

// The `history` action: a symbol's daily history, answered from its cache record while that
// is fresh, otherwise fetched from the primary and then the secondary chart host, stored as
// the new record, and, when both hosts fail, answered from whatever record was found, marked
// offline. Cache reads and writes run on the storage queue; response checks and the second
// attempt on the session's network thread.
//
// The records, the queue, the session and the clock must outlive every call in flight; the
// client itself may go away earlier, since each call carries what it needs.
class MarketHistory {
 public:
  MarketHistory(const CacheRecords& records, SerialQueue& io, net::Session& session,
                const Clock& clock, const Settings& settings,
                std::chrono::milliseconds timeout = std::chrono::seconds(12));

  // The payload's "symbol" and refresh flag. A symbol off the list is refused at once;
  // otherwise returns at once, and `done` is called exactly once, with the envelope or the
  // failure.
  void history(const json::Object& payload, Completion done);

 private:
  CachedSource source_;
};

// The payload's "symbol" when it is one of the market symbols, exactly.
std::optional<std::string_view> marketSymbol(const json::Object& payload);

}  // namespace zivra
