#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "net/session.hpp"
#include "platform/completion.hpp"
#include "platform/settings.hpp"

namespace zivra {

class Store;
class SerialQueue;

// The `history` action: a symbol's daily history, answered from its cache record while that
// is fresh, otherwise fetched from the primary and then the secondary chart host, stored as
// the new record, and, when both hosts fail, answered from whatever record was found, marked
// offline. Cache reads and writes run on the storage queue; response checks and the second
// attempt on the session's network thread.
//
// The store, the queue and the session must outlive every call in flight; the client itself
// may go away earlier, since each call carries what it needs.
class MarketHistory {
 public:
  MarketHistory(const Store& store, SerialQueue& io, net::Session& session,
                const Settings& settings,
                std::chrono::milliseconds timeout = std::chrono::seconds(12));

  // Returns at once; `done` is called exactly once, with the envelope or the failure.
  void history(std::string symbol, bool refresh, Completion done);

  // What every call carries along; defined with the calls.
  struct Context;

 private:
  std::shared_ptr<const Context> context_;
};

}  // namespace zivra
