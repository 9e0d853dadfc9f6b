#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "base/json.hpp"
#include "base/thread_checker.hpp"
#include "protocol/completion.hpp"
#include "protocol/script_message.hpp"

namespace zivra {

class WebRoot;

// The owners of the routed actions, by action name, exact case. An action without an owner
// answers "הפעולה אינה נתמכת.".
using ActionTable = std::map<std::string, Action, std::less<>>;

// The native end of the bridge. Every message passes the acceptance checks or is dropped
// without a word; an accepted one is handed with one reply completion to the owner of its
// action, and answered exactly once. Runs on the main thread.
class Dispatcher {
 public:
  Dispatcher(const WebRoot& root, ActionTable actions, std::weak_ptr<ReplyTarget> replies);

  void receive(const ScriptMessage& message);

  // The acceptance checks alone; exposed for the tests of their order.
  bool accepts(const ScriptMessage& message) const;

 private:
  const WebRoot& root_;
  ActionTable actions_;
  std::weak_ptr<ReplyTarget> replies_;
  ThreadChecker mainThread_;
};

}  // namespace zivra
