#include "bridge/dispatcher.hpp"

#include <exception>

#include "assistant/key_store.hpp"
#include "net/https.hpp"
#include "platform/constants.hpp"
#include "platform/failure.hpp"
#include "platform/serial_queue.hpp"
#include "platform/text.hpp"
#include "storage/store.hpp"

namespace zivra {
namespace {

constexpr std::size_t kMaxIdCharacters = 32;

const json::Value* member(const json::Object& object, std::string_view key) {
  return object.if_contains(key);
}

json::Object single(std::string_view key, bool value) {
  json::Object object;
  object[key] = value;
  return object;
}

}  // namespace

bool refreshFlag(const json::Object& payload) {
  const auto* refresh = member(payload, "refresh");
  if (!refresh) return false;
  if (refresh->is_bool()) return refresh->get_bool();
  if (refresh->is_int64()) return refresh->get_int64() == 1;
  if (refresh->is_uint64()) return refresh->get_uint64() == 1;
  if (refresh->is_double()) return refresh->get_double() == 1.0;
  return false;
}

Dispatcher::Dispatcher(const Store& store, SerialQueue& io, KeyStore& keys, ActionOwners owners,
                       std::weak_ptr<ReplyTarget> replies)
    : store_(store),
      io_(io),
      keys_(keys),
      owners_(std::move(owners)),
      replies_(std::move(replies)) {}

bool Dispatcher::accepts(const ScriptMessage& message) const {
  if (!message.isMainFrame) return false;
  if (!message.frameURL) return false;
  if (!store_.contains(*message.frameURL)) return false;
  if (!message.body.is_object()) return false;
  const auto& body = message.body.get_object();
  const auto* id = member(body, "id");
  if (!id || !id->is_string() || text::characterCount(id->get_string()) > kMaxIdCharacters) {
    return false;
  }
  const auto* action = member(body, "action");
  if (!action || !action->is_string()) return false;
  const auto* payload = member(body, "payload");
  return payload && payload->is_object();
}

void Dispatcher::receive(const ScriptMessage& message) {
  if (!accepts(message)) return;
  const auto& body = message.body.get_object();
  Completion done(std::string(body.at("id").get_string()), replies_);
  route(std::string(body.at("action").get_string()), body.at("payload").get_object(),
        std::move(done));
}

void Dispatcher::route(const std::string& action, const json::Object& payload, Completion done) {
  // One guarded region: a refusal found here, or returned at once by an owner, becomes the
  // one failure answer. An owner that accepted the call has taken the completion with it.
  // An owner that throws after it took the call still leaves the call one answer, through
  // a twin that answers only if nothing else has.
  Completion& pending = done;
  Completion lastWord = done.twin();
  auto take = [&pending] { return std::move(pending); };
  auto refuse = [&](Error error) {
    if (!pending.spent()) {
      pending(std::unexpected(std::move(error)));
    } else if (!lastWord.answered()) {
      lastWord(std::unexpected(std::move(error)));
    }
  };
  auto unsupported = [&] { refuse(Failure(messages::unsupported)); };

  try {
    if (action == "smokeReport") {
      if (!owners_.smokeReport) return unsupported();
      // The run ends; the page's call is never answered.
      [[maybe_unused]] Completion unanswered = take();
      owners_.smokeReport(json::Value(payload));
    } else if (action == "loadState") {
      io_.post([&store = store_, completion = take()]() mutable {
        auto state = store.load();
        if (state) {
          completion(json::Value(std::move(*state)));
        } else {
          completion(std::unexpected(std::move(state.error())));
        }
      });
    } else if (action == "saveState") {
      const auto* state = member(payload, "state");
      if (!state || !state->is_object()) return refuse(Failure(messages::missingState));
      io_.post([&store = store_, state = state->get_object(), completion = take()]() mutable {
        auto saved = store.save(state);
        if (saved) {
          completion(json::Value(single("ok", true)));
        } else {
          completion(std::unexpected(std::move(saved.error())));
        }
      });
    } else if (action == "keyStatus") {
      take()(json::Value(single("configured", keys_.configured())));
    } else if (action == "configureKey") {
      if (!owners_.configureKey) return unsupported();
      owners_.configureKey(take());
    } else if (action == "removeKey") {
      if (auto removed = keys_.remove(); !removed) return refuse(std::move(removed.error()));
      take()(json::Value(single("configured", false)));
    } else if (action == "models") {
      if (!owners_.anthropic) return unsupported();
      Done forward = [completion = take()](Outcome outcome) mutable {
        completion(std::move(outcome));
      };
      auto started = owners_.anthropic("models?limit=100", std::nullopt, forward);
      if (!started && forward) forward(std::unexpected(std::move(started.error())));
    } else if (action == "chat") {
      if (!owners_.chat) return unsupported();
      auto started = owners_.chat(payload, pending);
      if (!started) return refuse(std::move(started.error()));
    } else if (action == "history") {
      const auto* symbol = member(payload, "symbol");
      if (!symbol || !symbol->is_string() || !isMarketSymbol(symbol->get_string())) {
        return refuse(Failure(messages::badSymbol));
      }
      if (!owners_.history) return unsupported();
      owners_.history(std::string(symbol->get_string()), refreshFlag(payload), take());
    } else if (action == "cpi") {
      if (!owners_.cpi) return unsupported();
      owners_.cpi(refreshFlag(payload), take());
    } else if (action == "exportCSV") {
      if (!owners_.exportCSV) return unsupported();
      auto started = owners_.exportCSV(payload, pending);
      if (!started) return refuse(std::move(started.error()));
    } else if (action == "importCSV") {
      if (!owners_.importCSV) return unsupported();
      owners_.importCSV(take());
    } else if (action == "print") {
      if (!owners_.printDocument) return unsupported();
      owners_.printDocument();
      take()(json::Value(single("ok", true)));
    } else if (action == "openURL") {
      const auto* url = member(payload, "url");
      std::optional<URL> vetted;
      if (url && url->is_string()) vetted = https(url->get_string());
      if (!vetted) return refuse(Failure(messages::badLink));
      if (owners_.openInBrowser) owners_.openInBrowser(*vetted);
      take()(json::Value(single("ok", true)));
    } else {
      unsupported();
    }
  } catch (const std::exception& error) {
    refuse(Error::platform(error.what()));
  } catch (...) {
    refuse(Failure(messages::operationFailed));
  }
}

}  // namespace zivra
