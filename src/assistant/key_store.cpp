#include "assistant/key_store.hpp"

#include "platform/failure.hpp"
#include "platform/text.hpp"
#include "platform/wipe.hpp"

namespace zivra {
namespace {

constexpr const char* kReadFailed = "לא נמצא מפתח Claude זמין ב-Keychain. יש להגדיר מפתח בהגדרות.";

}  // namespace

KeyStore::KeyStore(Keychain& keychain, std::string appID)
    : keychain_(keychain), item_{std::move(appID) + ".claude", "api-key"} {}

bool KeyStore::configured() {
  return keychain_.find(item_, true) == KeychainStatus::success;
}

Result<std::string> KeyStore::read() {
  std::string key;
  if (keychain_.read(item_, key) != KeychainStatus::success || key.empty() ||
      !text::isValidUtf8(key)) {
    wipe(key);
    return std::unexpected(Failure(kReadFailed));
  }
  return key;
}

Status KeyStore::save(std::string_view key) {
  const auto updated = keychain_.update(item_, key);
  if (updated == KeychainStatus::itemNotFound) {
    if (keychain_.add(item_, key) != KeychainStatus::success) {
      return std::unexpected(Failure("שמירת המפתח ב-Keychain נכשלה."));
    }
    return {};
  }
  if (updated != KeychainStatus::success) {
    return std::unexpected(Failure("עדכון המפתח ב-Keychain נכשל."));
  }
  return {};
}

Status KeyStore::remove() {
  const auto removed = keychain_.remove(item_);
  if (removed != KeychainStatus::success && removed != KeychainStatus::itemNotFound) {
    return std::unexpected(Failure("הסרת המפתח מ-Keychain נכשלה."));
  }
  return {};
}

KeychainStatus KeyStore::commandLineProbe() {
  return keychain_.find(item_, false);
}

void keyStatus(KeyStore& keys, const json::Object&, Completion done) {
  done(json::Value(json::Object{{"configured", keys.configured()}}));
}

void removeKey(KeyStore& keys, const json::Object&, Completion done) {
  if (auto removed = keys.remove(); !removed) {
    done(std::unexpected(std::move(removed.error())));
    return;
  }
  done(json::Value(json::Object{{"configured", false}}));
}

}  // namespace zivra
