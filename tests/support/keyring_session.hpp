#pragma once

#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "linux/glib_handles.hpp"
#include "support/test_account.hpp"

typedef struct _GDBusConnection GDBusConnection;

namespace zivra::testing {

using Attributes = std::map<std::string, std::string>;

// A private Secret Service for one test: a D-Bus session bus of its own, which starts no
// services by itself (so nothing else appears on it, no prompter either), and a
// gnome-keyring-daemon with its own home and XDG folders. The daemon is unlocked with a
// password made up here, which makes its "login" collection and the default alias pointing at
// it. Everything is stopped and its folder removed when the object goes: the daemon and the
// bus, whatever else is connected to the bus, and any process that still carries the
// session's home in its environment (a daemon that left its parent, a service started inside
// the session), so nothing of a test outlives it.
//
// Given an account, the bus and the daemon run as that account and the session's folders are
// its own; this process still looks into the session through its own connection.
//
// The test's own view of the keyring (items, attributes, secrets, locking) goes through a
// connection of the session's own, independent of the code under test.
//
// The window harness (AppRun.session_bus and AppRun.keyring in tests/support/window) makes the
// same session for the Python tests: the bus rules are one file, session-bus.conf; the
// password handling and readiness checks are written in both, and a change to one is made to
// the other.
class KeyringSession {
 public:
  struct Options {
    // Without it the bus runs with no keyring service on it.
    bool keyring = true;
  };

  KeyringSession();
  explicit KeyringSession(Options options);
  // The bus and the keyring run as the account; without one, as this process does.
  KeyringSession(Options options, std::optional<Account> account);
  KeyringSession(const KeyringSession&) = delete;
  KeyringSession& operator=(const KeyringSession&) = delete;
  ~KeyringSession();

  // Whether the bus (and the keyring, when asked for) came up; `problem` tells why not.
  bool ready() const { return problem_.empty(); }
  const std::string& problem() const { return problem_; }

  const std::string& busAddress() const { return address_; }
  const std::filesystem::path& folder() const { return root_; }
  // The variables a process needs to use this session: the bus address, HOME and the XDG
  // folders, and the user's name when the session runs as an account.
  Attributes variables() const;
  // The environment of this process with those variables in place, as "NAME=value" entries
  // for a child process; `extra` entries are added or replace.
  std::vector<std::string> environment(const Attributes& extra = {}) const;
  // Points this process at the session until the object goes, when the old values return.
  void useInThisProcess();

  // The password the keyring was unlocked with, which its unlock prompt asks for.
  const std::string& password() const { return password_; }
  // Locks the default collection through the service; true when it is locked afterwards.
  bool lock();
  bool locked() const;
  // Ends the keyring daemon and waits for its name to leave the bus; the bus stays.
  bool stopKeyring();

  // The items carrying all the attributes, unlocked and locked.
  std::vector<std::string> items(const Attributes& attributes) const;
  Attributes attributes(const std::string& item) const;
  std::optional<std::string> label(const std::string& item) const;
  // The secret of an unlocked item, read over a plain session.
  std::optional<std::string> secret(const std::string& item) const;
  // Makes an item in the default collection; its path, or nothing.
  std::optional<std::string> createItem(const std::string& label, const Attributes& attributes,
                                        const std::string& secret) const;

  // Counts the requests to show a keyring prompt from the moment this is called. `prompts`
  // first makes sure every message sent before it was seen.
  void watchPrompts();
  int prompts();

 private:
  bool start(const Options& options);
  bool startBus();
  bool startKeyring();
  bool waitForKeyring();
  std::optional<std::string> defaultCollection() const;
  std::optional<std::string> openPlainSession() const;
  void stopProcess(pid_t& pid);
  // The processes connected to the bus, this one left out.
  std::vector<pid_t> peers() const;
  std::optional<pid_t> ownerOf(const char* name) const;
  // Ends every other process whose environment names this session's home.
  void endStragglers();
  // The command as this session starts it: as its account, when it has one.
  std::vector<std::string> command(std::vector<std::string> argv) const;

  std::optional<Account> account_;
  std::filesystem::path root_;
  std::string address_;
  std::string problem_;
  std::string password_;
  pid_t busPid_ = -1;
  pid_t keyringPid_ = -1;
  GObjectPtr<GDBusConnection> connection_;
  GObjectPtr<GDBusConnection> monitor_;
  std::shared_ptr<std::atomic<int>> promptCount_;
  std::shared_ptr<std::atomic<int>> markerCount_;
  std::map<std::string, std::optional<std::string>> savedEnvironment_;
};

}  // namespace zivra::testing
