#include "support/keyring_session.hpp"

#include <gio/gio.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string_view>
#include <thread>

#include "linux/glib_handles.hpp"

namespace zivra::testing {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Generous: a loaded two-core machine may take its time to start a daemon.
constexpr auto kStartDeadline = 30s;
constexpr int kCallTimeoutMs = 20000;

constexpr const char* kSecrets = "org.freedesktop.secrets";
constexpr const char* kServicePath = "/org/freedesktop/secrets";
constexpr const char* kService = "org.freedesktop.Secret.Service";
constexpr const char* kItem = "org.freedesktop.Secret.Item";
constexpr const char* kCollection = "org.freedesktop.Secret.Collection";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";

// The bus rules, shared with the window harness (tests/support/window).
std::filesystem::path busRules() {
  return std::filesystem::path(ZIVRA_SOURCE_DIR) / "tests" / "support" / "session-bus.conf";
}

GVariantPtr call(GDBusConnection* connection, const char* destination, const std::string& path,
                 const char* interface, const char* method, GVariant* parameters,
                 const char* replyType) {
  if (connection == nullptr) {
    // The call would have consumed a floating parameter; unsent, it is sunk and let go here.
    const GVariantPtr unsent(parameters != nullptr ? g_variant_ref_sink(parameters) : nullptr);
    return nullptr;
  }
  GErrorPtr error;
  return GVariantPtr(g_dbus_connection_call_sync(connection, destination, path.c_str(), interface,
                                                 method, parameters, G_VARIANT_TYPE(replyType),
                                                 G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs,
                                                 nullptr, outParam(error)));
}

GVariantPtr callSecrets(GDBusConnection* connection, const std::string& path, const char* interface,
                        const char* method, GVariant* parameters, const char* replyType) {
  return call(connection, kSecrets, path, interface, method, parameters, replyType);
}

GVariantPtr property(GDBusConnection* connection, const std::string& path, const char* interface,
                     const char* name) {
  auto reply = callSecrets(connection, path, kProperties, "Get",
                           g_variant_new("(ss)", interface, name), "(v)");
  if (reply == nullptr) return nullptr;
  GVariant* value = nullptr;
  g_variant_get(reply.get(), "(v)", &value);
  return GVariantPtr(value);
}

GVariant* attributeDictionary(const Attributes& attributes) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{ss}"));
  for (const auto& [name, value] : attributes) {
    g_variant_builder_add(&builder, "{ss}", name.c_str(), value.c_str());
  }
  return g_variant_builder_end(&builder);
}

GVariant* bytes(const std::string& text) {
  return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, text.data(), text.size(), 1);
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  while (!condition()) {
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

bool nameHasOwner(GDBusConnection* connection, const char* name) {
  auto reply = call(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                    "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name), "(b)");
  gboolean owned = FALSE;
  if (reply != nullptr) g_variant_get(reply.get(), "(b)", &owned);
  return owned;
}

// Reads the first line a child writes, or nothing once the deadline passes.
std::optional<std::string> readLine(int fd, std::chrono::milliseconds deadline) {
  std::string line;
  const auto end = Clock::now() + deadline;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd wait{fd, POLLIN, 0};
    if (poll(&wait, 1, static_cast<int>(left.count())) <= 0) continue;
    char c = 0;
    if (read(fd, &c, 1) != 1) return std::nullopt;
    if (c == '\n') return line;
    line.push_back(c);
  }
}

std::vector<std::string> pathList(GVariant* array) {
  std::vector<std::string> result;
  GVariantIter iter;
  g_variant_iter_init(&iter, array);
  const char* path = nullptr;
  while (g_variant_iter_next(&iter, "&o", &path)) result.emplace_back(path);
  return result;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (auto& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

// Whether the process is gone; a zombie has ended too, and its parent reaps it.
bool ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const auto name = line.rfind(')');
  return name == std::string::npos || name + 2 >= line.size() || line[name + 2] == 'Z' ||
         line[name + 2] == 'X';
}

// Ends processes this one did not start itself, by their ids: asked first, then forced.
void endAll(const std::vector<pid_t>& pids) {
  if (pids.empty()) return;
  auto allEnded = [&] { return std::all_of(pids.begin(), pids.end(), ended); };
  for (pid_t pid : pids) {
    if (!ended(pid)) kill(pid, SIGTERM);
  }
  if (waitUntil(allEnded, 5s)) return;
  for (pid_t pid : pids) {
    if (!ended(pid)) kill(pid, SIGKILL);
  }
  waitUntil(allEnded, 5s);
}

// The other processes whose environment holds the entry.
std::vector<pid_t> processesCarrying(const std::string& entry) {
  std::vector<pid_t> found;
  std::error_code error;
  for (std::filesystem::directory_iterator process("/proc", error), end; !error && process != end;
       process.increment(error)) {
    const auto name = process->path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    if (pid == getpid()) continue;
    std::ifstream variables(process->path() / "environ", std::ios::binary);
    std::string variable;
    while (std::getline(variables, variable, '\0')) {
      if (variable == entry) {
        found.push_back(pid);
        break;
      }
    }
  }
  return found;
}

struct PromptCounters {
  std::shared_ptr<std::atomic<int>> prompts;
  std::shared_ptr<std::atomic<int>> markers;
};

// Runs on the monitor connection's worker thread. The copies of others' calls are consumed
// here (answering them is not a monitor's business); the bus's own replies pass.
GDBusMessage* countPrompts(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                           gpointer data) {
  if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
    return message;
  }
  // A message the filter keeps back is its own to let go.
  const GObjectPtr<GDBusMessage> consumed(message);
  auto* counters = static_cast<PromptCounters*>(data);
  const char* interface = g_dbus_message_get_interface(message);
  const char* member = g_dbus_message_get_member(message);
  const std::string_view call = interface ? interface : "";
  const std::string_view name = member ? member : "";
  if (call == "org.freedesktop.Secret.Prompt" && name == "Prompt") ++*counters->prompts;
  if (call == "org.freedesktop.DBus.Peer" && name == "Ping") ++*counters->markers;
  return nullptr;
}

}  // namespace

KeyringSession::KeyringSession() : KeyringSession(Options{}) {}

KeyringSession::KeyringSession(Options options) : KeyringSession(options, std::nullopt) {}

KeyringSession::KeyringSession(Options options, std::optional<Account> account)
    : account_(std::move(account)) {
  if (!start(options) && problem_.empty()) problem_ = "the keyring session did not start";
}

KeyringSession::~KeyringSession() {
  // Whatever is still connected is the session's: the daemon, and anything a test left.
  const auto connected = peers();
  if (monitor_ != nullptr) {
    g_dbus_connection_close_sync(monitor_.get(), nullptr, nullptr);
    monitor_.reset();
  }
  if (connection_ != nullptr) {
    g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
    connection_.reset();
  }
  stopProcess(keyringPid_);
  endAll(connected);
  stopProcess(busPid_);
  endStragglers();
  for (const auto& [name, value] : savedEnvironment_) {
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
  if (!root_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
}

bool KeyringSession::start(const Options& options) {
  GErrorPtr error;
  const GCharPtr made(g_dir_make_tmp("zivra-keyring-XXXXXX", outParam(error)));
  if (made == nullptr) {
    problem_ = error->message;
    return false;
  }
  root_ = made.get();
  for (const char* name : {"home", "data", "config", "cache", "runtime", "bus"}) {
    std::filesystem::create_directory(root_ / name);
    std::filesystem::permissions(root_ / name, std::filesystem::perms::owner_all);
  }
  std::ifstream rules(busRules());
  std::string config(std::istreambuf_iterator<char>(rules), {});
  const auto placeholder = config.find("@FOLDER@");
  if (placeholder == std::string::npos) {
    problem_ = "no bus rules at " + busRules().string();
    return false;
  }
  config.replace(placeholder, 8, (root_ / "bus").string());
  std::ofstream(root_ / "bus.conf") << config;
  if (account_) handOver(root_, *account_);
  if (!startBus()) return false;
  if (!options.keyring) return true;
  return startKeyring() && waitForKeyring();
}

Attributes KeyringSession::variables() const {
  Attributes result{
      {"DBUS_SESSION_BUS_ADDRESS", address_},
      {"HOME", (root_ / "home").string()},
      {"XDG_DATA_HOME", (root_ / "data").string()},
      {"XDG_CONFIG_HOME", (root_ / "config").string()},
      {"XDG_CACHE_HOME", (root_ / "cache").string()},
      {"XDG_RUNTIME_DIR", (root_ / "runtime").string()},
  };
  if (account_) {
    result["USER"] = account_->name;
    result["LOGNAME"] = account_->name;
  }
  return result;
}

std::vector<std::string> KeyringSession::environment(const Attributes& extra) const {
  // Each change takes the list and gives back the changed one.
  GStrvPtr entries(g_get_environ());
  // Another keyring's control socket must not be found by anything started in the session.
  entries.reset(g_environ_unsetenv(entries.release(), "GNOME_KEYRING_CONTROL"));
  for (const auto& [name, value] : variables()) {
    entries.reset(g_environ_setenv(entries.release(), name.c_str(), value.c_str(), TRUE));
  }
  for (const auto& [name, value] : extra) {
    entries.reset(g_environ_setenv(entries.release(), name.c_str(), value.c_str(), TRUE));
  }
  std::vector<std::string> result;
  for (char** entry = entries.get(); *entry != nullptr; ++entry) result.emplace_back(*entry);
  return result;
}

void KeyringSession::useInThisProcess() {
  for (const auto& [name, value] : variables()) {
    if (!savedEnvironment_.contains(name)) {
      const char* old = std::getenv(name.c_str());
      savedEnvironment_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    setenv(name.c_str(), value.c_str(), 1);
  }
}

bool KeyringSession::startBus() {
  auto argv = command({"dbus-daemon", "--config-file=" + (root_ / "bus.conf").string(), "--nofork",
                       "--print-address=1"});
  int output = -1;
  GErrorPtr error;
  auto entries = environment();
  if (!g_spawn_async_with_pipes(
          nullptr, pointers(argv).data(), pointers(entries).data(),
          static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                   G_SPAWN_STDERR_TO_DEV_NULL),
          nullptr, nullptr, &busPid_, nullptr, &output, nullptr, outParam(error))) {
    problem_ = std::string("dbus-daemon: ") + error->message;
    busPid_ = -1;
    return false;
  }
  auto line = readLine(output, kStartDeadline);
  close(output);
  if (!line || line->empty()) {
    problem_ = "dbus-daemon printed no address";
    return false;
  }
  address_ = *line;
  connection_.reset(g_dbus_connection_new_for_address_sync(
      address_.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, outParam(error)));
  if (connection_ == nullptr) {
    problem_ = std::string("cannot connect to the bus: ") + error->message;
    return false;
  }
  return true;
}

bool KeyringSession::startKeyring() {
  // The daemon gets no display: it could not show a prompt even if asked to.
  auto entries = environment();
  std::erase_if(entries, [](const std::string& entry) {
    return entry.starts_with("DISPLAY=") || entry.starts_with("WAYLAND_DISPLAY=");
  });
  // In the foreground it stays the child this session holds, and ends with it.
  auto argv = command({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"});
  int input = -1;
  GErrorPtr error;
  if (!g_spawn_async_with_pipes(
          nullptr, pointers(argv).data(), pointers(entries).data(),
          static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                   G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
          nullptr, nullptr, &keyringPid_, &input, nullptr, nullptr, outParam(error))) {
    problem_ = std::string("gnome-keyring-daemon: ") + error->message;
    keyringPid_ = -1;
    return false;
  }
  // Unlocking with a password is what makes the login collection and the default alias.
  const GCharPtr password(g_uuid_string_random());
  const std::string text = password.get();
  password_ = text;
  const bool written = write(input, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(input);
  if (!written) {
    problem_ = "could not hand the password to gnome-keyring-daemon";
    return false;
  }
  return true;
}

bool KeyringSession::waitForKeyring() {
  if (!waitUntil([&] { return nameHasOwner(connection_.get(), kSecrets); }, kStartDeadline)) {
    problem_ = "gnome-keyring-daemon did not appear on the bus";
    return false;
  }
  if (!waitUntil([&] { return defaultCollection().has_value(); }, kStartDeadline)) {
    problem_ = "the keyring has no default collection";
    return false;
  }
  return true;
}

std::optional<std::string> KeyringSession::defaultCollection() const {
  auto reply = callSecrets(connection_.get(), kServicePath, kService, "ReadAlias",
                           g_variant_new("(s)", "default"), "(o)");
  if (reply == nullptr) return std::nullopt;
  const char* path = nullptr;
  g_variant_get(reply.get(), "(&o)", &path);
  if (std::string_view(path) == "/") return std::nullopt;
  return path;
}

bool KeyringSession::lock() {
  const auto collection = defaultCollection();
  if (!collection) return false;
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("ao"));
  g_variant_builder_add(&list, "o", collection->c_str());
  auto reply = callSecrets(connection_.get(), kServicePath, kService, "Lock",
                           g_variant_new("(ao)", &list), "(aoo)");
  return reply != nullptr && locked();
}

bool KeyringSession::locked() const {
  const auto collection = defaultCollection();
  if (!collection) return false;
  auto value = property(connection_.get(), *collection, kCollection, "Locked");
  return value != nullptr && g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN) &&
         g_variant_get_boolean(value.get());
}

bool KeyringSession::stopKeyring() {
  // The name's owner is the daemon held here, unless one started in some other way took it.
  const auto owner = ownerOf(kSecrets);
  const bool other = owner && *owner != keyringPid_;
  stopProcess(keyringPid_);
  if (other) endAll({*owner});
  return waitUntil([&] { return !nameHasOwner(connection_.get(), kSecrets); }, kStartDeadline);
}

std::vector<std::string> KeyringSession::items(const Attributes& attributes) const {
  auto reply = callSecrets(connection_.get(), kServicePath, kService, "SearchItems",
                           g_variant_new("(@a{ss})", attributeDictionary(attributes)), "(aoao)");
  if (reply == nullptr) return {};
  GVariantPtr unlocked(g_variant_get_child_value(reply.get(), 0));
  GVariantPtr lockedItems(g_variant_get_child_value(reply.get(), 1));
  auto result = pathList(unlocked.get());
  for (auto& path : pathList(lockedItems.get())) result.push_back(std::move(path));
  return result;
}

Attributes KeyringSession::attributes(const std::string& item) const {
  Attributes result;
  auto value = property(connection_.get(), item, kItem, "Attributes");
  if (value == nullptr) return result;
  GVariantIter iter;
  g_variant_iter_init(&iter, value.get());
  const char* name = nullptr;
  const char* text = nullptr;
  while (g_variant_iter_next(&iter, "{&s&s}", &name, &text)) result[name] = text;
  return result;
}

std::optional<std::string> KeyringSession::label(const std::string& item) const {
  auto value = property(connection_.get(), item, kItem, "Label");
  if (value == nullptr) return std::nullopt;
  return g_variant_get_string(value.get(), nullptr);
}

std::optional<std::string> KeyringSession::openPlainSession() const {
  auto reply = callSecrets(connection_.get(), kServicePath, kService, "OpenSession",
                           g_variant_new("(sv)", "plain", g_variant_new_string("")), "(vo)");
  if (reply == nullptr) return std::nullopt;
  GVariant* output = nullptr;
  const char* session = nullptr;
  g_variant_get(reply.get(), "(v&o)", &output, &session);
  const GVariantPtr outputOwner(output);
  return session;
}

std::optional<std::string> KeyringSession::secret(const std::string& item) const {
  const auto session = openPlainSession();
  if (!session) return std::nullopt;
  auto reply = callSecrets(connection_.get(), item, kItem, "GetSecret",
                           g_variant_new("(o)", session->c_str()), "((oayays))");
  if (reply == nullptr) return std::nullopt;
  GVariantPtr value(g_variant_get_child_value(reply.get(), 0));
  GVariantPtr data(g_variant_get_child_value(value.get(), 2));
  gsize length = 0;
  const auto* raw = static_cast<const char*>(g_variant_get_fixed_array(data.get(), &length, 1));
  return std::string(raw, length);
}

std::optional<std::string> KeyringSession::createItem(const std::string& label,
                                                      const Attributes& attributes,
                                                      const std::string& secret) const {
  const auto collection = defaultCollection();
  const auto session = openPlainSession();
  if (!collection || !session) return std::nullopt;
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Item.Label",
                        g_variant_new_string(label.c_str()));
  g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Item.Attributes",
                        attributeDictionary(attributes));
  GVariant* wire =
      g_variant_new("(o@ay@ays)", session->c_str(), bytes(""), bytes(secret), "text/plain");
  auto reply = callSecrets(connection_.get(), *collection, kCollection, "CreateItem",
                           g_variant_new("(a{sv}@(oayays)b)", &properties, wire, FALSE), "(oo)");
  if (reply == nullptr) return std::nullopt;
  const char* item = nullptr;
  const char* prompt = nullptr;
  g_variant_get(reply.get(), "(&o&o)", &item, &prompt);
  if (std::string_view(prompt) != "/") return std::nullopt;
  return item;
}

void KeyringSession::watchPrompts() {
  if (monitor_ != nullptr || address_.empty()) return;
  GErrorPtr error;
  monitor_.reset(g_dbus_connection_new_for_address_sync(
      address_.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, outParam(error)));
  if (monitor_ == nullptr) return;
  promptCount_ = std::make_shared<std::atomic<int>>(0);
  markerCount_ = std::make_shared<std::atomic<int>>(0);
  g_dbus_connection_add_filter(monitor_.get(), countPrompts,
                               new PromptCounters{promptCount_, markerCount_},
                               [](gpointer data) { delete static_cast<PromptCounters*>(data); });
  const char* rules[] = {
      "type='method_call',interface='org.freedesktop.Secret.Prompt',member='Prompt'",
      "type='method_call',interface='org.freedesktop.DBus.Peer',member='Ping',"
      "destination='org.freedesktop.secrets'",
      nullptr};
  call(monitor_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
       "org.freedesktop.DBus.Monitoring", "BecomeMonitor", g_variant_new("(^asu)", rules, 0u),
       "()");
}

int KeyringSession::prompts() {
  if (promptCount_ == nullptr) return -1;
  // The bus forwards messages to a monitor in the order it routes them, so once this marker
  // is seen, any prompt asked for before it has been counted.
  const int before = markerCount_->load();
  call(connection_.get(), kSecrets, "/", "org.freedesktop.DBus.Peer", "Ping", nullptr, "()");
  if (!waitUntil([&] { return markerCount_->load() > before; }, kStartDeadline)) return -1;
  return promptCount_->load();
}

void KeyringSession::stopProcess(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  const bool ended =
      waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(10));
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  g_spawn_close_pid(pid);
  pid = -1;
}

std::optional<pid_t> KeyringSession::ownerOf(const char* name) const {
  auto reply =
      call(connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
           "org.freedesktop.DBus", "GetConnectionUnixProcessID", g_variant_new("(s)", name), "(u)");
  if (reply == nullptr) return std::nullopt;
  guint32 pid = 0;
  g_variant_get(reply.get(), "(u)", &pid);
  if (pid == 0) return std::nullopt;
  return static_cast<pid_t>(pid);
}

std::vector<pid_t> KeyringSession::peers() const {
  std::vector<pid_t> result;
  auto reply = call(connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                    "org.freedesktop.DBus", "ListNames", nullptr, "(as)");
  if (reply == nullptr) return result;
  const GVariantPtr names(g_variant_get_child_value(reply.get(), 0));
  GVariantIter iter;
  g_variant_iter_init(&iter, names.get());
  const char* name = nullptr;
  while (g_variant_iter_next(&iter, "&s", &name)) {
    // Every connection has one unique name; the well-known ones are theirs again.
    if (name[0] != ':') continue;
    const auto pid = ownerOf(name);
    if (pid && *pid != getpid() && std::find(result.begin(), result.end(), *pid) == result.end()) {
      result.push_back(*pid);
    }
  }
  return result;
}

void KeyringSession::endStragglers() {
  if (root_.empty()) return;
  const std::string mark = "HOME=" + (root_ / "home").string();
  // A process being ended may start another; a few rounds see the last of them.
  for (int round = 0; round < 3; ++round) {
    const auto found = processesCarrying(mark);
    if (found.empty()) return;
    endAll(found);
  }
}

std::vector<std::string> KeyringSession::command(std::vector<std::string> argv) const {
  return account_ ? runAs(*account_, std::move(argv)) : argv;
}

}  // namespace zivra::testing
