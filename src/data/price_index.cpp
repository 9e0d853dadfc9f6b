#include "data/price_index.hpp"

#include <optional>
#include <utility>

#include "data/chart_request.hpp"
#include "data/cpi_validation.hpp"
#include "platform/serial_queue.hpp"
#include "platform/text.hpp"
#include "storage/store.hpp"

namespace zivra {

struct PriceIndex::Context {
  const Store& store;
  SerialQueue& io;
  net::Session& session;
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

PriceIndex::PriceIndex(const Store& store, SerialQueue& io, net::Session& session,
                       const Settings& settings, std::chrono::milliseconds timeout)
    : context_(
          std::make_shared<const Context>(Context{store, io, session, settings.cpiHost, timeout})) {
}

void PriceIndex::cpi(bool refresh, Completion done) {
  context_->io.post([context = context_, refresh, done = std::move(done)]() mutable {
    std::optional<json::Object> usable = context->store.cached(kSource);
    if (usable) {
      const auto* data = usable->if_contains("data");
      if (!data || !data->is_object() || !validCPI(data->get_object())) usable.reset();
    }
    if (usable && !refresh && isFresh(*usable, std::chrono::system_clock::now())) {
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
        auto record = context->store.writeRecord(kSource, series);
        done(json::Value(cpiEnvelope(std::move(record), false, false)));
      });
    });
  });
}

}  // namespace zivra
