#pragma once

#include "platform/keychain.hpp"

namespace zivra {

// The keyring on the Secret Service (libsecret): one item per service and account, found by
// those two attributes alone. A locked collection is never unlocked from here unless a prompt
// is allowed; every call is bounded in time.
class SecretKeychain final : public Keychain {
 public:
  KeychainStatus find(const KeychainItem& item, bool allowPrompt) override;
  KeychainStatus read(const KeychainItem& item, std::string& secret) override;
  KeychainStatus update(const KeychainItem& item, std::string_view secret) override;
  KeychainStatus add(const KeychainItem& item, std::string_view secret) override;
  KeychainStatus remove(const KeychainItem& item) override;
};

}  // namespace zivra
