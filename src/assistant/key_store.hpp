#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json.hpp"
#include "base/keychain.hpp"
#include "base/move_only_function.hpp"
#include "base/serial_queue.hpp"
#include "base/thread_checker.hpp"
#include "protocol/completion.hpp"

namespace zivra {

// The only code that touches the Claude API key: one keyring item, service appID + ".claude",
// account "api-key". The key is never kept: `read` fetches it afresh for each request. Runs
// on the main thread.
//
// Saving from the key dialog and reading for a request may unlock a locked keyring through
// the desktop's unlock prompt: the call is tried, and when the keyring is locked the prompt is
// waited for on a thread of its own (only the keyring's answer comes back from it, never the
// key), so the window and every other call go on meanwhile; once it is unlocked the call is
// tried again. A cancelled prompt gives the call's usual failure. The presence probes never
// prompt.
class KeyStore {
 public:
  KeyStore(Keychain& keychain, std::string appID);
  KeyStore(const KeyStore&) = delete;
  KeyStore& operator=(const KeyStore&) = delete;
  // Withdraws a prompt still up and waits for its thread.
  ~KeyStore();

  // Whether the item exists, without reading the key; false on every failure.
  bool configured();
  // Whether the item is there in a keyring that is locked; never prompts.
  bool locked();
  // The key text, or a failure: "לא נמצא מפתח Claude זמין במחזיק המפתחות. יש להגדיר מפתח
  // בלשונית העוזר.", or, for a key in a locked keyring, "מפתח Claude שמור במחזיק מפתחות נעול.
  // יש לפתוח את מחזיק המפתחות ולנסות שוב.".
  [[nodiscard]] Result<std::string> read();
  // Updates the existing item, or adds one when there is none.
  [[nodiscard]] Status save(std::string_view key);
  // `save`, and `read`, unlocking the keyring through its prompt when it is locked; `done`
  // runs on the main thread, at once when no prompt was needed.
  void saveUnlocking(std::string key, MoveOnlyFunction<void(Status)> done);
  void readUnlocking(MoveOnlyFunction<void(Result<std::string>)> done);
  // Deletes the item; no item afterwards is success.
  [[nodiscard]] Status remove();
  // The status of the lookup for the command line: never prompts.
  KeychainStatus commandLineProbe();

  const KeychainItem& item() const { return item_; }

 private:
  struct Saved {
    KeychainStatus status;
    bool added;  // the add path was taken
  };
  Saved trySave(std::string_view key);
  static Status savedStatus(const Saved& saved);
  // Shows the unlock prompt and tells, on the main thread, whether the keyring is unlocked.
  void unlockThen(MoveOnlyFunction<void(bool unlocked)> then);

  // What the store and the prompt's thread share. A cancel withdraws only a prompt already
  // waited on, so a store that goes must keep cancelling while an unlock is under way, and an
  // unlock not yet begun must not begin.
  struct PromptState {
    std::mutex lock;
    std::condition_variable ended;
    bool withdrawn = false;
    bool unlocking = false;
  };

  Keychain& keychain_;
  KeychainItem item_;
  PromptState promptState_;
  // Made at the first prompt; check modes never prompt and so never start it. Joined by the
  // destructor before the members above go.
  std::unique_ptr<SerialQueue> prompts_;
  // Answers of a prompt find nothing once the store is gone.
  std::shared_ptr<KeyStore*> guard_ = std::make_shared<KeyStore*>(this);
  ThreadChecker mainThread_;
};

// The `keyStatus` action: {"configured": whether the item exists}, with "locked": true added
// while it is in a locked keyring, so that the page can say why the assistant cannot use it;
// never a failure.
void keyStatus(KeyStore& keys, const json::Object& payload, Completion done);

// The `removeKey` action: {"configured": false} once no item is left, or the failure.
void removeKey(KeyStore& keys, const json::Object& payload, Completion done);

}  // namespace zivra
