#include "desktop.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include <cstdio>

#include "base/files.hpp"
#include "base/settings.hpp"
#include "clipboard_owner.hpp"

extern char** environ;

namespace zivra::testing {
namespace {

using namespace std::chrono_literals;

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Reads one line from a pipe that a child writes, waiting at most the deadline.
std::string readLine(int fd, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  std::string line;
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  while (std::chrono::steady_clock::now() < end) {
    char c;
    const ssize_t got = ::read(fd, &c, 1);
    if (got == 1) {
      if (c == '\n') return line;
      line += c;
    } else if (got == 0) {
      break;
    } else if (errno == EAGAIN || errno == EINTR) {
      std::this_thread::sleep_for(5ms);
    } else {
      break;
    }
  }
  throw std::runtime_error("a helper never reported its address");
}

std::filesystem::path lockPath(int number) {
  return "/tmp/.X" + std::to_string(number) + "-lock";
}

// The lock's text, as the X servers write it: the owner's process id in ten places and a line
// feed. Written aside and renamed over the lock in one step.
void writeLock(const std::filesystem::path& lock, pid_t owner) {
  char text[16];
  std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(owner));
  const auto aside = lock.string() + ".aside." + std::to_string(::getpid());
  if (!files::replace(aside, text)) fail("the display's lock");
  ::chmod(aside.c_str(), 0444);
  if (::rename(aside.c_str(), lock.c_str()) != 0) fail("the display's lock");
}

// Takes the X servers' lock of the display number for `owner`, linked into place as the servers
// take it so that no one reads it half written; a lock whose process is gone is taken over.
// False when the number is in use.
bool lockDisplay(int number, pid_t owner) {
  const auto lock = lockPath(number);
  const auto aside = "/tmp/.tX" + std::to_string(number) + "-lock." + std::to_string(::getpid());
  char text[16];
  std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(owner));
  if (!files::replace(aside, text)) fail("the display's lock");
  ::chmod(aside.c_str(), 0444);
  bool taken = false;
  for (int attempt = 0; attempt < 2 && !taken; ++attempt) {
    if (::link(aside.c_str(), lock.c_str()) == 0) {
      taken = true;
      break;
    }
    if (errno != EEXIST) break;
    const auto held = files::read(lock);
    const long holder = held ? std::atol(held->c_str()) : 0;
    if (!held || (holder > 0 && (::kill(static_cast<pid_t>(holder), 0) == 0 || errno == EPERM))) {
      break;
    }
    ::unlink(lock.c_str());
  }
  ::unlink(aside.c_str());
  return taken;
}

struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) fail("pipe");
    read = fds[0];
    write = fds[1];
  }
  ~Pipe() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
  }
  void closeWrite() {
    ::close(write);
    write = -1;
  }
};

}  // namespace

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    stop();
    pid_ = std::exchange(other.pid_, -1);
    status_ = other.status_;
  }
  return *this;
}

bool Child::exited() {
  if (pid_ < 0) return true;
  int raw = 0;
  if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    pid_ = -1;
    return true;
  }
  return false;
}

void Child::stop() {
  if (pid_ < 0) return;
  ::kill(pid_, SIGTERM);
  for (int i = 0; i < 500 && !exited(); ++i) std::this_thread::sleep_for(10ms);
  if (pid_ >= 0) {
    ::kill(pid_, SIGKILL);
    int raw = 0;
    ::waitpid(pid_, &raw, 0);
    pid_ = -1;
  }
}

Desktop::Desktop() {
  if (!keyring_.ready()) throw std::runtime_error("no keyring service: " + keyring_.problem());
  for (const char* folder : {"prefix", "files"}) {
    std::filesystem::create_directories(root() / folder);
  }
  if (account_) handOver(root(), *account_);
  // The suite's leftover check knows the processes of a test run by this mark.
  if (const char* run = std::getenv("ZIVRA_TEST_RUN")) environment_["ZIVRA_TEST_RUN"] = run;
  // The keyring session's bus starts no services of its own: the desktop portals it would
  // start have no desktop to serve here and keep the application waiting for their answers.
  for (const auto& [name, value] : keyring_.variables()) environment_[name] = value;
  environment_.insert({
      {"TMPDIR", root().string()},
      {"PATH", "/usr/local/bin:/usr/bin:/bin"},
      {"LANG", "C.UTF-8"},
      {"GDK_BACKEND", "x11"},
      // No accessibility bus in the private session; and no GPU on the X server.
      {"NO_AT_BRIDGE", "1"},
      {"GTK_A11Y", "none"},
      {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
      {"LIBGL_ALWAYS_SOFTWARE", "1"},
      {"GSETTINGS_BACKEND", "memory"},
  });

  startDisplay();
}

void Desktop::startDisplay() {
  // Each test run as root has a network namespace of its own, where a server that picks its
  // number itself (-displayfd alone takes no lock) sees no other's abstract socket, takes the
  // same number and unlinks the other's socket file, the one the engine's sandboxed web
  // process reaches the display through. So the number is the X servers' lock file's, taken
  // here; -displayfd still says when the server is ready. It never resets: a server that
  // resets when its last client leaves drops the clients connecting at that moment.
  constexpr int kFirst = 100;
  constexpr int kSpan = 900;
  const int offset = static_cast<int>(
      (::getpid() * 7 + std::chrono::steady_clock::now().time_since_epoch().count()) % kSpan);
  for (int step = 0; step < kSpan; ++step) {
    const int number = kFirst + (offset + step) % kSpan;
    if (!lockDisplay(number, ::getpid())) continue;
    Pipe ready;
    display_ = spawn({"Xvfb", ":" + std::to_string(number), "-displayfd", "3", "-nolock",
                      "-noreset", "-screen", "0", "1600x1200x24", "-nolisten", "tcp"},
                     -1, ready.write);
    ready.closeWrite();
    displayNumber_ = number;
    displayPid_ = display_.pid();
    writeLock(lockPath(number), displayPid_);
    std::string said;
    try {
      said = readLine(ready.read, 60s);
    } catch (const std::runtime_error&) {
    }
    if (said == std::to_string(number)) {
      environment_["DISPLAY"] = ":" + said;
      return;
    }
    stopDisplay();
  }
  throw std::runtime_error("Xvfb did not start");
}

void Desktop::stopDisplay() {
  display_.stop();
  if (displayNumber_ < 0) return;
  // Only a lock that is still the server's own is removed.
  const auto path = lockPath(displayNumber_);
  if (auto text = files::read(path); text && std::atol(text->c_str()) == displayPid_) {
    std::filesystem::remove(path);
  }
  displayNumber_ = -1;
}

Desktop::~Desktop() {
  // What the helpers and the application said, for the reader of a failed run.
  if (::testing::Test::HasFailure()) {
    if (auto log = files::read(root() / "helpers.log")) std::fputs(log->c_str(), stderr);
  }
  // The application goes before the display and the keyring session it uses.
  app_.stop();
  stopDisplay();
}

std::vector<std::string> Desktop::environmentLines() const {
  std::vector<std::string> lines;
  for (const auto& [name, value] : environment_) lines.push_back(name + "=" + value);
  return lines;
}

Child Desktop::spawn(const std::vector<std::string>& command, int outputFd, int extraFd,
                     int inputFd, const std::filesystem::path& workingFolder) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const auto log = (root() / "helpers.log").string();
  if (inputFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, inputFd, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (outputFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  }
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (extraFd >= 0) posix_spawn_file_actions_adddup2(&actions, extraFd, 3);
  if (!workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());

  const auto started = account_ ? runAs(*account_, command) : command;
  std::vector<char*> argv;
  for (const auto& part : started) argv.push_back(const_cast<char*>(part.c_str()));
  argv.push_back(nullptr);
  auto lines = environmentLines();
  std::vector<char*> envp;
  for (auto& line : lines) envp.push_back(line.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  const int failed = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    errno = failed;
    fail("could not start " + command.front());
  }
  return Child(pid);
}

void Desktop::launch(const std::string& page) {
  const auto prefix = root() / "prefix";
  const std::filesystem::path built = ZIVRA_BINARY_DIR;
  std::filesystem::create_directories(prefix / "bin");
  std::filesystem::create_directories(prefix / "share" / "zivra" / "web");
  std::filesystem::copy_file(built / "bin" / "zivra", prefix / "bin" / "zivra");
  // The program that asks the desktop portal for the application.
  std::filesystem::create_directories(prefix / "libexec" / "zivra");
  std::filesystem::copy_file(built / "libexec" / "zivra" / "zivra-file-chooser",
                             prefix / "libexec" / "zivra" / "zivra-file-chooser");
  if (std::filesystem::exists(built / "lib" / "zivra")) {
    std::filesystem::create_directories(prefix / "lib");
    std::filesystem::copy(built / "lib" / "zivra", prefix / "lib" / "zivra",
                          std::filesystem::copy_options::recursive);
  }
  if (!files::replace(prefix / "share" / "zivra" / "web" / "index.html", page)) {
    throw std::runtime_error("could not write the test page");
  }
  if (account_) handOver(root(), *account_);
  app_ = spawn({(prefix / "bin" / "zivra").string()}, -1, -1, -1, files());
}

bool Desktop::hasWindow(const std::string& namePattern) {
  std::string found;
  return run({"xdotool", "search", "--onlyvisible", "--name", namePattern}, &found) == 0 &&
         !found.empty();
}

std::optional<std::string> Desktop::waitForWindow(const std::string& namePattern,
                                                  const std::string& besides,
                                                  std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < end) {
    std::string found;
    run({"xdotool", "search", "--onlyvisible", "--name", namePattern}, &found);
    std::size_t begin = 0;
    while (begin < found.size()) {
      const auto stop = std::min(found.find('\n', begin), found.size());
      auto window = found.substr(begin, stop - begin);
      if (!window.empty() && window != besides) return window;
      begin = stop + 1;
    }
    if (app_.exited()) return std::nullopt;
    std::this_thread::sleep_for(50ms);
  }
  return std::nullopt;
}

void Desktop::focus(const std::string& window) {
  // There is no window manager to ask: the X server gives the window the keyboard directly.
  run({"xdotool", "windowfocus", "--sync", window});
}

void Desktop::type(const std::string& text) {
  run({"xdotool", "type", "--delay", "25", "--", text});
}

void Desktop::paste(const std::string& text) {
  ClipboardOwner clipboard(environment_.at("DISPLAY"), text);
  // The key waits for the toolkit to have heard what the clipboard holds: on a loaded machine
  // that answer can come after a key pressed at once, and the paste then takes nothing.
  if (!clipboard.waitFor(1, 0, kPatience)) {
    ADD_FAILURE() << "the toolkit never asked what the clipboard holds";
    return;
  }
  key("ctrl+v");
  // The entry has the text once the toolkit has been given it.
  if (!clipboard.waitFor(1, 1, kPatience)) ADD_FAILURE() << "the paste never took the text";
}

void Desktop::key(const std::string& keys) {
  run({"xdotool", "key", "--delay", "50", keys});
}

std::string Desktop::selection(const std::string& which) {
  std::string held;
  if (run({"xclip", "-selection", which, "-out"}, &held) != 0) return {};
  return held;
}

std::optional<pid_t> Desktop::windowProcess(const std::string& window) {
  std::string said;
  if (run({"xdotool", "getwindowpid", window}, &said) != 0) return std::nullopt;
  const long pid = std::atol(said.c_str());
  if (pid <= 0) return std::nullopt;
  return static_cast<pid_t>(pid);
}

std::optional<std::string> Desktop::transientFor(const std::string& window) {
  std::string said;
  if (run({"xprop", "-id", window, "WM_TRANSIENT_FOR"}, &said) != 0) return std::nullopt;
  // "WM_TRANSIENT_FOR(WINDOW): window id # 0x400003"
  const auto at = said.find("# 0x");
  if (at == std::string::npos) return std::nullopt;
  return std::to_string(std::stoul(said.substr(at + 2), nullptr, 16));
}

std::optional<std::string> Desktop::windowOf(pid_t process) {
  std::string found;
  run({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(process)}, &found);
  if (found.empty()) return std::nullopt;
  return found.substr(0, found.find('\n'));
}

bool Desktop::waitUntil(const std::function<bool()>& ready, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < end) {
    if (ready()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return ready();
}

bool Desktop::waitForFile(const std::filesystem::path& file, const std::string& text,
                          std::chrono::milliseconds deadline) {
  return waitUntil([&] { return files::read(file).value_or("").find(text) != std::string::npos; },
                   deadline);
}

std::vector<Child> Desktop::startPortal() {
  std::vector<Child> portal;
  // The bus starts nothing by itself: the store, the toolkit's dialogs and the portal that
  // fronts them are started here, the front last. The front picks the toolkit's dialogs for
  // the desktop they are made for.
  portal.push_back(spawn({"/usr/libexec/xdg-permission-store", "--replace"}));
  portal.push_back(spawn({"/usr/libexec/xdg-desktop-portal-gtk"}));
  // Each is up once the bus answers `call` as `answer` says.
  auto up = [&](const std::string& call, const std::string& answer) {
    return run({"sh", "-c",
                "for i in $(seq 600); do gdbus call --session " + call +
                    " 2>/dev/null | grep -q '" + answer +
                    "' && exit 0; sleep 0.1; done; exit 1"}) == 0;
  };
  const std::string owned =
      "--dest org.freedesktop.DBus --object-path /org/freedesktop/DBus --method "
      "org.freedesktop.DBus.NameHasOwner ";
  if (!up(owned + "org.freedesktop.impl.portal.desktop.gtk", "true") ||
      !up(owned + "org.freedesktop.impl.portal.PermissionStore", "true")) {
    throw std::runtime_error("the portal's store and the toolkit's dialogs did not come up");
  }
  portal.push_back(spawn({"env", "XDG_CURRENT_DESKTOP=GNOME", "/usr/libexec/xdg-desktop-portal"}));
  if (!up("--dest org.freedesktop.portal.Desktop --object-path /org/freedesktop/portal/desktop "
          "--method org.freedesktop.DBus.Properties.Get org.freedesktop.portal.FileChooser "
          "version",
          "uint32")) {
    throw std::runtime_error("the desktop portal did not come up with its file chooser");
  }
  return portal;
}

std::optional<json::Object> Desktop::waitForState(
    const std::function<bool(const json::Object&)>& ready, std::chrono::milliseconds deadline) {
  const auto file = std::filesystem::path(environment_.at("XDG_DATA_HOME")) /
                    Settings::build().appID / "state.json";
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < end) {
    if (auto bytes = files::read(file)) {
      if (auto value = json::parse(*bytes); value && value->is_object()) {
        if (ready(value->get_object())) return value->get_object();
      }
    }
    if (app_.exited()) return std::nullopt;
    std::this_thread::sleep_for(50ms);
  }
  return std::nullopt;
}

int Desktop::run(const std::vector<std::string>& command, std::string* output) {
  Pipe out;
  Child child = spawn(command, out.write);
  out.closeWrite();
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(out.read, buffer, sizeof buffer);
    if (got > 0) {
      text.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  int raw = 0;
  ::waitpid(child.release(), &raw, 0);
  if (output != nullptr) *output = std::move(text);
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

std::string stepsPage(const std::string& steps) {
  return R"(<!doctype html>
<html lang="he" dir="rtl"><head><meta charset="utf-8"><title>זיברה</title></head>
<body><p>בדיקה</p><script>
"use strict";
const log = [];
async function call(action, payload = {}) {
  try { return { ok: true, value: await Native.call(action, payload) }; }
  catch (error) { return { ok: false, error: error.message }; }
}
async function record(entry) {
  log.push(entry);
  await Native.call("saveState", { state: { log: log } });
}
window.addEventListener("load", () => {
  (async () => {
)" + steps +
         R"(
  })().catch((error) => record({ step: "crashed", error: String(error) }));
});
</script></body></html>
)";
}

json::Array recorded(const json::Object& state) {
  const auto* log = state.if_contains("log");
  return log != nullptr && log->is_array() ? log->get_array() : json::Array{};
}

}  // namespace zivra::testing
