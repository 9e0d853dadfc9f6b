#pragma once

#include <chrono>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/settings.hpp"
#include "data/cached_source.hpp"
#include "net/session.hpp"
#include "protocol/completion.hpp"

namespace zivra {

// The `cpi` action: Israel's consumer price index, series 120010, answered from its cache
// record while that is valid and fresh, otherwise fetched whole, validated, stored and
// answered; when the fetch fails in any way, the last valid record is answered marked offline.
// A stored series that fails validation is never served. Cache reads and writes run on the
// storage queue, response checks and the offline answer on the session's network thread.
//
// The records, the queue, the session and the clock must outlive every call in flight.
class PriceIndex {
 public:
  static constexpr std::size_t kMaxResponseBytes = 10'000'000;
  static constexpr const char* kPathAndQuery =
      "/index/data/price?id=120010&startPeriod=01-1990&format=json&download=false&coef=true"
      "&PageSize=1000";

  PriceIndex(const CacheRecords& records, SerialQueue& io, net::Session& session,
             const Clock& clock, const Settings& settings,
             std::chrono::milliseconds timeout = std::chrono::seconds(15));

  // The payload's refresh flag. Returns at once; `done` is called exactly once, with the
  // envelope or the failure.
  void cpi(const json::Object& payload, Completion done);

 private:
  CachedSource source_;
};

}  // namespace zivra
