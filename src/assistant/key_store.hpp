#pragma once

#include <string>
#include <string_view>

#include "platform/completion.hpp"
#include "platform/error.hpp"
#include "platform/json.hpp"
#include "platform/keychain.hpp"

namespace zivra {

// The only code that touches the Claude API key: one keyring item, service appID + ".claude",
// account "api-key". The key is never kept: `read` fetches it afresh for each request. Runs
// on the main thread.
class KeyStore {
 public:
  KeyStore(Keychain& keychain, std::string appID);

  // Whether the item exists, without reading the key; false on every failure.
  bool configured();
  // The key text, or the failure "לא נמצא מפתח Claude זמין ב-Keychain. יש להגדיר מפתח בהגדרות.".
  [[nodiscard]] Result<std::string> read();
  // Updates the existing item, or adds one when there is none.
  [[nodiscard]] Status save(std::string_view key);
  // Deletes the item; no item afterwards is success.
  [[nodiscard]] Status remove();
  // The status of the lookup for the command line: never prompts.
  KeychainStatus commandLineProbe();

  const KeychainItem& item() const { return item_; }

 private:
  Keychain& keychain_;
  KeychainItem item_;
};

// The `keyStatus` action: {"configured": whether the item exists}, never a failure.
void keyStatus(KeyStore& keys, const json::Object& payload, Completion done);

// The `removeKey` action: {"configured": false} once no item is left, or the failure.
void removeKey(KeyStore& keys, const json::Object& payload, Completion done);

}  // namespace zivra
