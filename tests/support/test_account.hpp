#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zivra::testing {

// The account that the application and everything it talks to in a test (the session bus,
// the keyring, the X server, the desktop's tools) run as when the tests themselves run as
// root: people are not root, and the engine's web-process sandbox does not start for root.
// The Python tests use the same account.
struct Account {
  uid_t uid = 0;
  gid_t gid = 0;
  std::string name;
};

inline constexpr const char* kTestAccountName = "zivra-e2e";

// The test account when this process is root, made with useradd the first time; nothing when
// this process is an ordinary user, whose children run as it does. Throws when the account
// is needed and cannot be made.
std::optional<Account> testAccount();

// The command as it is started to run as the account: it drops the groups, the group and the
// user of this process before anything of the command runs.
std::vector<std::string> runAs(const Account& account, std::vector<std::string> command);

// Gives the folder and everything in it to the account (links themselves, never what they
// point to).
void handOver(const std::filesystem::path& folder, const Account& account);

}  // namespace zivra::testing
