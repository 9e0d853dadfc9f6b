#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/error.hpp"
#include "base/json.hpp"
#include "net/session.hpp"
#include "protocol/completion.hpp"

namespace zivra {

class CacheRecords;
class SerialQueue;
struct CacheRecord;

// What sets one fetched source apart from another: where it is asked, how its answer is
// accepted and how a record is answered. Everything else is the pipeline's.
struct SourceDescription {
  // Asked in this order, each strictly after the one before has failed.
  std::vector<std::string> hosts;
  // The request of one attempt for the record's name on a host (its address and the source's
  // own headers), or nothing when no address results.
  std::function<std::optional<net::Request>(std::string_view name, std::string_view host,
                                            std::chrono::system_clock::time_point now)>
      request;
  // The failure of an attempt whose request cannot be built.
  std::string badAddress;
  // The accepted document of a finished attempt, or that attempt's failure.
  std::function<Result<json::Object>(const net::Fetched&)> document;
  // Whether a stored record may serve at all, fresh or offline; empty: every record may.
  std::function<bool(const json::Object& record)> serves;
  // Answers with a record's envelope.
  std::function<void(Completion& done, CacheRecord record, bool cached, bool offline)> answer;
  // The longest wait for data, and the largest body, of one attempt.
  std::chrono::milliseconds timeout;
  std::size_t maxBodyBytes;
};

// The User-Agent of every data request, naming this version.
std::string dataUserAgent();

// A source kept in a cache record: answered from its record while that is fresh and not
// refreshed, otherwise fetched from each host in turn, stored as the new record, and, when
// every host fails, answered from the record found at the start, marked offline, or with the
// last attempt's failure. The look-up and the store run on the storage queue; the checks of
// a response, the next attempt and the offline answer on the session's network thread.
//
// The records, the queue, the session and the clock must outlive every call in flight; the
// pipeline itself may go away earlier, since each call carries what it needs.
class CachedSource {
 public:
  CachedSource(const CacheRecords& records, SerialQueue& io, net::Session& session,
               const Clock& clock, SourceDescription description);

  // Returns at once; `done` is called exactly once, with the envelope or the failure.
  void fetch(std::string name, bool refresh, Completion done) const;

  // What every call carries along; defined with the calls.
  struct Context;

 private:
  std::shared_ptr<const Context> context_;
};

}  // namespace zivra
