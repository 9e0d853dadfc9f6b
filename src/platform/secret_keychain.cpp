#include "platform/secret_keychain.hpp"

namespace zivra {

// Placeholder until the Secret Service implementation lands: no keyring answers.
KeychainStatus SecretKeychain::find(const KeychainItem&, bool) {
  return KeychainStatus::serviceUnavailable;
}
KeychainStatus SecretKeychain::read(const KeychainItem&, std::string&) {
  return KeychainStatus::serviceUnavailable;
}
KeychainStatus SecretKeychain::update(const KeychainItem&, std::string_view) {
  return KeychainStatus::serviceUnavailable;
}
KeychainStatus SecretKeychain::add(const KeychainItem&, std::string_view) {
  return KeychainStatus::serviceUnavailable;
}
KeychainStatus SecretKeychain::remove(const KeychainItem&) {
  return KeychainStatus::serviceUnavailable;
}

}  // namespace zivra
