#include "data/market_history.hpp"

#include <optional>
#include <utility>

#include "data/chart_request.hpp"
#include "data/envelope.hpp"
#include "data/refresh_flag.hpp"
#include "platform/constants.hpp"
#include "platform/failure.hpp"
#include "platform/serial_queue.hpp"
#include "storage/cache_records.hpp"

namespace zivra {

struct MarketHistory::Context {
  const CacheRecords& records;
  SerialQueue& io;
  net::Session& session;
  const Clock& clock;
  std::string primaryHost;
  std::string secondaryHost;
  std::chrono::milliseconds timeout;
};

namespace {

enum class Host { primary, secondary };

// One `history` call on its way: moved from step to step, so the completion has exactly one
// owner at any time.
struct Call {
  std::shared_ptr<const MarketHistory::Context> context;
  std::string symbol;
  std::optional<CacheRecord> record;  // found before the fetch; the offline answer
  Completion done;
};

// Answers with the record's envelope: as the record's own text where it can serve, so the
// reply need not write a megabyte again, else as the envelope's value.
void answer(Completion& done, CacheRecord record, bool cached, bool offline) {
  if (auto text = historyEnvelopeText(record.text, cached, offline); !text.empty()) {
    // The values read to check the record are let go here, on the thread that made them.
    record = {};
    done(JsonText{std::move(text)});
    return;
  }
  done(json::Value(historyEnvelope(std::move(record.fields), cached, offline)));
}

void attempt(Call call, Host host);

// Stores the document as the symbol's record and answers with it, stored or not.
void saveHistory(Call call, json::Object document) {
  auto& io = call.context->io;
  io.post([call = std::move(call), document = std::move(document)]() mutable {
    const auto& context = *call.context;
    answer(call.done, context.records.writeRecord(call.symbol, document, context.clock.now()),
           false, false);
  });
}

void attempted(Call call, Host host, Result<json::Object> document) {
  if (document) return saveHistory(std::move(call), std::move(*document));
  // Every kind of primary failure leads to the secondary host, strictly after it.
  if (host == Host::primary) return attempt(std::move(call), Host::secondary);
  if (call.record) {
    answer(call.done, std::move(*call.record), true, true);
  } else {
    call.done(std::unexpected(std::move(document.error())));
  }
}

void attempt(Call call, Host host) {
  const auto& context = *call.context;
  auto request =
      chartRequest(call.symbol, host == Host::primary ? context.primaryHost : context.secondaryHost,
                   context.clock.now(), context.timeout);
  if (!request) {
    return attempted(std::move(call), host,
                     std::unexpected(Error::failure(chartMessages::badAddress)));
  }
  auto& session = context.session;
  session.start(std::move(*request), [call = std::move(call), host](net::Fetched fetched) mutable {
    auto document = chartDocument(fetched);
    attempted(std::move(call), host, std::move(document));
  });
}

}  // namespace

std::optional<std::string_view> marketSymbol(const json::Object& payload) {
  const auto* symbol = payload.if_contains("symbol");
  if (!symbol || !symbol->is_string() || !isMarketSymbol(symbol->get_string())) {
    return std::nullopt;
  }
  return std::string_view(symbol->get_string());
}

MarketHistory::MarketHistory(const CacheRecords& records, SerialQueue& io, net::Session& session,
                             const Clock& clock, const Settings& settings,
                             std::chrono::milliseconds timeout)
    : context_(std::make_shared<const Context>(Context{records, io, session, clock,
                                                       settings.chartPrimaryHost,
                                                       settings.chartSecondaryHost, timeout})) {}

void MarketHistory::history(const json::Object& payload, Completion done) {
  const auto symbol = marketSymbol(payload);
  if (!symbol) {
    done(std::unexpected(Failure(messages::badSymbol)));
    return;
  }
  Call call{context_, std::string(*symbol), std::nullopt, std::move(done)};
  context_->io.post([call = std::move(call), refresh = refreshFlag(payload)]() mutable {
    const auto& context = *call.context;
    // The record read here is the one an offline answer uses, even when it was fresh and
    // skipped only for the refresh.
    call.record = context.records.cached(call.symbol);
    if (call.record && !refresh && isFresh(call.record->fields, context.clock.now())) {
      answer(call.done, std::move(*call.record), true, false);
      return;
    }
    attempt(std::move(call), Host::primary);
  });
}

}  // namespace zivra
