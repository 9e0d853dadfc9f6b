#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "support/keyring_session.hpp"
#include "support/test_support.hpp"

namespace zivra::testing {

// A process this test started; ended by its own id (SIGTERM, then SIGKILL) when dropped.
class Child {
 public:
  Child() = default;
  explicit Child(pid_t pid) : pid_(pid) {}
  Child(Child&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { stop(); }

  pid_t pid() const { return pid_; }
  // Whether it has ended; its exit status is then kept.
  bool exited();
  std::optional<int> status() const { return status_; }
  void stop();
  // Hands the process over to a caller that reaps it itself.
  pid_t release() { return std::exchange(pid_, -1); }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// A desktop of the test's own: an X server on a free display, a private D-Bus session with an
// unlocked keyring and a home of its own with the XDG folders (the keyring session's), and the
// application copied into a prefix whose web folder holds the test's page. A person's hands
// are xdotool's.
//
// Everything runs as a person runs it, the engine's web-process sandbox included: when the
// test itself is root, the X server, the session, the application and the helpers run as the
// test account, and the desktop's folder is that account's. Files the test puts there before
// `launch` are handed over with it.
class Desktop {
 public:
  static constexpr auto kPatience = std::chrono::seconds(60);

  Desktop();
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;
  ~Desktop();

  const std::filesystem::path& root() const { return folder_.path(); }
  // The folder for files the test hands to or expects from the panels.
  std::filesystem::path files() const { return root() / "files"; }
  const std::map<std::string, std::string>& environment() const { return environment_; }

  // Copies the built application into the prefix with `page` as its index.html, and starts it
  // in the files folder, where panels without a folder of their own begin. The desktop's
  // folder, the test's files in it too, then belongs to the account the application runs as.
  void launch(const std::string& page);
  Child& app() { return app_; }

  // Waits for a shown window whose name matches the pattern, other than `besides`; its id, or
  // nothing at the deadline.
  std::optional<std::string> waitForWindow(const std::string& namePattern,
                                           const std::string& besides = {},
                                           std::chrono::milliseconds deadline = kPatience);
  // Whether a shown window with that name exists now.
  bool hasWindow(const std::string& namePattern);
  // Gives the window the keyboard, as a click on it would.
  void focus(const std::string& window);
  void type(const std::string& text);
  // Puts the text on the clipboard and pastes it into the focused entry with Ctrl+V: one
  // insertion, where typing is one per character, each of which a file chooser's location
  // entry may answer with a completion of its own, late.
  void paste(const std::string& text);
  void key(const std::string& keys);
  // The X selection's text ("primary" is what an entry last selected), or empty when no one
  // holds it.
  std::string selection(const std::string& which = "primary");
  // The process that made the window, as the window says (_NET_WM_PID).
  std::optional<pid_t> windowProcess(const std::string& window);
  // The window that `window` is a dialog of (WM_TRANSIENT_FOR), if any.
  std::optional<std::string> transientFor(const std::string& window);
  // The shown window the process made, if it made one.
  std::optional<std::string> windowOf(pid_t process);
  // Waits until `ready` holds, looking again every 50 ms; false at the deadline.
  bool waitUntil(const std::function<bool()>& ready,
                 std::chrono::milliseconds deadline = kPatience);
  // Waits until the file holds `text`.
  bool waitForFile(const std::filesystem::path& file, const std::string& text,
                   std::chrono::milliseconds deadline = kPatience);
  // The desktop portal, its file chooser included, running on the desktop's session bus until
  // the children go; up once the portal's name has an owner that answers for the file chooser.
  std::vector<Child> startPortal();

  // The page's saved state, once `ready` holds for it; nothing at the deadline.
  std::optional<json::Object> waitForState(const std::function<bool(const json::Object&)>& ready,
                                           std::chrono::milliseconds deadline = kPatience);

  KeyringSession& keyring() { return keyring_; }
  // Starts a helper program in the desktop's environment, as the application's account; it is
  // ended when the returned child goes.
  Child start(const std::vector<std::string>& command) { return spawn(command); }

  // Runs a helper program in the desktop's environment and returns its exit status.
  int run(const std::vector<std::string>& command, std::string* output = nullptr);

 private:
  Child spawn(const std::vector<std::string>& command, int outputFd = -1, int extraFd = -1,
              int inputFd = -1, const std::filesystem::path& workingFolder = {});
  std::vector<std::string> environmentLines() const;

  TempDir folder_;
  std::map<std::string, std::string> environment_;
  std::optional<Account> account_ = testAccount();
  KeyringSession keyring_{KeyringSession::Options{.keyring = true}, account_};
  // The X server of the desktop, on a display number it holds the lock of.
  void startDisplay();
  void stopDisplay();

  Child display_;
  int displayNumber_ = -1;
  pid_t displayPid_ = -1;
  Child app_;
};

// The page the tests load: it runs `steps` (the body of an async function with `call(action,
// payload)` giving {ok, value} or {ok, error}, and `record(entry)` appending to the saved
// log) once the bridge is there.
std::string stepsPage(const std::string& steps);

// The entries the page has recorded so far.
json::Array recorded(const json::Object& state);

}  // namespace zivra::testing
