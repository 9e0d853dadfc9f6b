#include "data/price_index.hpp"

#include <optional>
#include <utility>

#include "data/chart_request.hpp"
#include "data/cpi_validation.hpp"
#include "data/refresh_flag.hpp"
#include "platform/serial_queue.hpp"
#include "platform/text.hpp"
#include "storage/cache_records.hpp"

namespace zivra {

struct PriceIndex::Context {
  const CacheRecords& records;
  SerialQueue& io;
  net::Session& session;
  const Clock& clock;
  std::string host;
  std::chrono::milliseconds timeout;
};

namespace {

constexpr const char* kSource = "cpi_israel";

Error unavailable() {
  return Error::failure(cpiMessages::unavailable);
}

// The accepted series of a finished fetch, or nothing.
std::optional<json::Object> acceptedSeries(const net::Fetched& fetched) {
  if (!fetched) return std::nullopt;
  if (fetched->status < 200 || fetched->status > 299) return std::nullopt;
  if (fetched->body.size() > PriceIndex::kMaxResponseBytes) return std::nullopt;
  auto value = json::parse(text::withoutByteOrderMark(fetched->body));
  if (!value || !value->is_object()) return std::nullopt;
  if (!validCPI(value->get_object())) return std::nullopt;
  return std::move(value->get_object());
}

// Takes the record over: the call ends here.
void answerOffline(std::optional<json::Object>& usable, Completion& done) {
  if (usable) {
    done(json::Value(cpiEnvelope(std::move(*usable), true, true)));
  } else {
    done(std::unexpected(unavailable()));
  }
}

}  // namespace

PriceIndex::PriceIndex(const CacheRecords& records, SerialQueue& io, net::Session& session,
                       const Clock& clock, const Settings& settings,
                       std::chrono::milliseconds timeout)
    : context_(std::make_shared<const Context>(
          Context{records, io, session, clock, settings.cpiHost, timeout})) {}

void PriceIndex::cpi(const json::Object& payload, Completion done) {
  context_->io.post([context = context_, refresh = refreshFlag(payload),
                     done = std::move(done)]() mutable {
    std::optional<json::Object> usable;
    if (auto record = context->records.cached(kSource)) usable = std::move(record->fields);
    if (usable) {
      const auto* data = usable->if_contains("data");
      if (!data || !data->is_object() || !validCPI(data->get_object())) usable.reset();
    }
    if (usable && !refresh && isFresh(*usable, context->clock.now())) {
      done(json::Value(cpiEnvelope(std::move(*usable), true, false)));
      return;
    }

    auto url = hostAddress(context->host, PriceIndex::kPathAndQuery);
    if (!url) return answerOffline(usable, done);
    net::Request request;
    request.url = std::move(*url);
    request.headers = {{"User-Agent", "Mozilla/5.0 Zivra/1.1"}, {"Accept", "application/json"}};
    request.timeout = context->timeout;
    request.maxBodyBytes = PriceIndex::kMaxResponseBytes;
    context->session.start(std::move(request), [context, usable = std::move(usable),
                                                done =
                                                    std::move(done)](net::Fetched fetched) mutable {
      auto series = acceptedSeries(fetched);
      if (!series) return answerOffline(usable, done);
      context->io.post([context, series = std::move(*series), done = std::move(done)]() mutable {
        auto record = context->records.writeRecord(kSource, series, context->clock.now());
        done(json::Value(cpiEnvelope(std::move(record.fields), false, false)));
      });
    });
  });
}

}  // namespace zivra
