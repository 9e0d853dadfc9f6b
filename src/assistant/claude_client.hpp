#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "assistant/chat_request.hpp"
#include "base/error.hpp"
#include "base/json.hpp"
#include "base/move_only_function.hpp"
#include "base/settings.hpp"
#include "base/thread_checker.hpp"
#include "net/session.hpp"
#include "protocol/completion.hpp"

namespace zivra {

class KeyStore;

// The one road to the Claude API. At most five requests fly at once; the key is read afresh
// from the keyring for every request and lives only in that request's headers. For the
// actions a locked keyring is first unlocked through the desktop's prompt (KeyStore), and the
// request goes once it is; `anthropic` never prompts. Every
// outcome becomes the answer's object or a fixed Hebrew sentence; nothing is retried.
//
// Calls and the count of requests in flight belong to the main thread. Completions run on the
// session's network thread; each first posts the count's decrement to the main queue, so the
// count has fallen by the time an answer that travels the same queue reaches the page.
class ClaudeClient {
 public:
  static constexpr std::int64_t kMaxInFlight = 5;
  // Pages of the model list asked for at most: 2,000 models, far more than the service lists.
  static constexpr int kMaxModelPages = 20;

  // `timeout`: each request's longest wait for data.
  ClaudeClient(KeyStore& keys, net::Session& session, const Settings& settings,
               std::chrono::milliseconds timeout = std::chrono::seconds(60));
  ClaudeClient(const ClaudeClient&) = delete;
  ClaudeClient& operator=(const ClaudeClient&) = delete;

  // Sends a GET (no body) or a POST of the body, sorted and compact, to the path below the
  // API's base URL. Refuses at once, leaving `done` untouched and sending nothing, when too
  // many requests fly, no key is stored or the body has no JSON form; otherwise takes `done`,
  // which is later called once with the answer's object or a failure.
  [[nodiscard]] Status anthropic(std::string path, std::optional<json::Object> body, Done& done);

  // The "models" action: the model list, as `anthropic` gets it for "models?limit=100", and
  // while the service says there is more, the pages after it ("&after_id=" the last model),
  // at most kMaxModelPages in all; their models follow the first page's and the last page's
  // "has_more" and "last_id" stand. A single page is the answer unchanged. A refusal, or a
  // failure of any page, is the answer. The payload is not read.
  void models(const json::Object& payload, Completion done);

  // The "chat" action: checks the payload and sends it to "messages"; a refusal of the
  // payload or of the request, as `anthropic` refuses, is the answer. Otherwise `done`
  // receives the reduced answer {"text", "usage", "model", "stop_reason"} or a failure. A
  // model the last model list said takes the effort level "low" is asked with it.
  void chat(const json::Object& payload, Completion done);

  // Claude requests in flight.
  std::int64_t requests() const { return *requests_; }

 private:
  [[nodiscard]] Result<net::Request> prepare(std::string_view path,
                                             std::optional<json::Object> body,
                                             Result<std::string> key);
  void send(net::Request request, Done done);
  // Reads the key, through the unlock prompt when the keyring is locked, then goes on with
  // it; nothing happens when the client is gone by then.
  void withKey(MoveOnlyFunction<void(ClaudeClient&, Result<std::string>)> next);
  // Asks for the page after `list` (the first when there is none) and goes on while there
  // are more.
  void modelPage(std::optional<json::Object> list, int pages, Result<std::string> key,
                 Completion done);
  void sendChat(ChatRequest chat, Result<std::string> key, Completion done);

  KeyStore& keys_;
  net::Session& session_;
  std::string baseURL_;
  std::chrono::milliseconds timeout_;
  // Shared only so that a decrement arriving after the client is gone finds nothing to touch.
  std::shared_ptr<std::int64_t> requests_ = std::make_shared<std::int64_t>(0);
  // The models that, by the last whole model list, take the effort level "low"; a chat with
  // one of them states it. Main thread only.
  std::set<std::string, std::less<>> lowEffort_;
  std::shared_ptr<ClaudeClient*> guard_ = std::make_shared<ClaudeClient*>(this);
  ThreadChecker mainThread_;
};

}  // namespace zivra
