#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/completion.hpp"
#include "platform/json.hpp"
#include "platform/move_only_function.hpp"
#include "platform/url.hpp"

namespace zivra {

class Store;
class SerialQueue;
class KeyStore;

// The owners of the routed actions. An owner left empty answers "הפעולה אינה נתמכת.".
// Owners that may refuse at once take their continuation by reference, move it away only
// once they have started, and otherwise return the refusal, which the dispatcher answers.
struct ActionOwners {
  MoveOnlyFunction<void(Completion)> configureKey;
  MoveOnlyFunction<Status(std::string path, std::optional<json::Object> body, Done& done)>
      anthropic;
  MoveOnlyFunction<Status(const json::Object& payload, Completion& done)> chat;
  MoveOnlyFunction<void(std::string symbol, bool refresh, Completion)> history;
  MoveOnlyFunction<void(bool refresh, Completion)> cpi;
  MoveOnlyFunction<Status(const json::Object& payload, Completion& done)> exportCSV;
  MoveOnlyFunction<void(Completion)> importCSV;
  MoveOnlyFunction<void()> printDocument;
  MoveOnlyFunction<void(const URL&)> openInBrowser;
  // Prints the report and ends the run; set only in the smoke-test mode.
  MoveOnlyFunction<void(const json::Value& report)> smokeReport;
};

// A script message as the web engine delivers it: the body, and what the engine itself knows
// of the sending frame (never anything the page can write).
struct ScriptMessage {
  json::Value body;
  bool isMainFrame = false;
  std::optional<std::string> frameURL;
};

// The native end of the bridge. Every message passes the acceptance checks or is dropped
// without a word; an accepted one is routed through the action table and answered exactly
// once through its reply completion. Runs on the main thread.
class Dispatcher {
 public:
  Dispatcher(const Store& store, SerialQueue& io, KeyStore& keys, ActionOwners owners,
             std::weak_ptr<ReplyTarget> replies);

  void receive(const ScriptMessage& message);

  // The acceptance checks alone; exposed for the tests of their order.
  bool accepts(const ScriptMessage& message) const;

 private:
  void route(const std::string& action, const json::Object& payload, Completion done);

  const Store& store_;
  SerialQueue& io_;
  KeyStore& keys_;
  ActionOwners owners_;
  std::weak_ptr<ReplyTarget> replies_;
};

// The refresh flag of `history` and `cpi`: only a boolean true or the number 1.
bool refreshFlag(const json::Object& payload);

}  // namespace zivra
