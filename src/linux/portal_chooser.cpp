#include "linux/portal_chooser.hpp"

#include <utility>

#include "linux/glib_handles.hpp"

namespace zivra::portal {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kFileChooser = "org.freedesktop.portal.FileChooser";
constexpr const char* kRequest = "org.freedesktop.portal.Request";

// One question to the portal, from the probe to the answer. It ends once, and is freed when it
// has ended and no call of its own is still out.
struct Pending {
  GObjectPtr<GDBusConnection> bus;
  ChooserRequest request;
  MoveOnlyFunction<void(Outcome)> done;
  std::string token;
  std::string path;
  guint subscription = 0;
  int callsOut = 0;
  bool ended = false;
};

void freeIfDone(Pending* pending) {
  if (pending->ended && pending->callsOut == 0) delete pending;
}

void finish(Pending* pending, Outcome outcome) {
  if (pending->ended) return;
  pending->ended = true;
  if (pending->subscription != 0) {
    g_dbus_connection_signal_unsubscribe(pending->bus.get(), pending->subscription);
    pending->subscription = 0;
  }
  auto done = std::move(pending->done);
  freeIfDone(pending);
  done(std::move(outcome));
}

// A call of the question's own is answered: the question is freed once it has ended too.
class CallBack {
 public:
  explicit CallBack(gpointer data) : pending_(static_cast<Pending*>(data)) {}
  CallBack(const CallBack&) = delete;
  CallBack& operator=(const CallBack&) = delete;
  ~CallBack() {
    --pending_->callsOut;
    freeIfDone(pending_);
  }
  Pending* operator->() const { return pending_; }
  Pending* get() const { return pending_; }

 private:
  Pending* pending_;
};

void onResponse(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                GVariant* parameters, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
  guint32 response = 0;
  GVariant* given = nullptr;  // a variadic call takes no owner
  g_variant_get(parameters, "(u@a{sv})", &response, &given);
  const GVariantPtr results(given);
  finish(pending, Outcome{.asked = true, .chosen = chosenFile(response, results.get())});
}

void subscribe(Pending& pending, std::string path) {
  if (pending.subscription != 0) {
    g_dbus_connection_signal_unsubscribe(pending.bus.get(), pending.subscription);
  }
  pending.path = std::move(path);
  pending.subscription = g_dbus_connection_signal_subscribe(
      pending.bus.get(), kPortal, kRequest, "Response", pending.path.c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, onResponse, &pending, nullptr);
}

void onAsked(GObject* source, GAsyncResult* result, gpointer data) {
  CallBack pending(data);
  GErrorPtr error;
  GVariantPtr reply(
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, outParam(error)));
  if (pending->ended) return;  // answered already
  if (!reply) {
    // The portal would not take the request: nothing was shown.
    g_message("the desktop portal refused the file chooser: %s", error->message);
    return finish(pending.get(), Outcome{});
  }
  const gchar* handle = nullptr;
  g_variant_get(reply.get(), "(&o)", &handle);
  // A portal older than the handle token makes its own path: the answer comes there.
  if (pending->path != handle) subscribe(*pending.get(), handle);
}

void request(Pending* pending) {
  const char* unique = g_dbus_connection_get_unique_name(pending->bus.get());
  if (unique == nullptr) return finish(pending, Outcome{});
  // The answer may come as soon as the request exists: its path is listened to first.
  subscribe(*pending, requestPath(unique, pending->token));
  const auto& asked = pending->request;
  ++pending->callsOut;
  g_dbus_connection_call(
      pending->bus.get(), kPortal, kPortalPath, kFileChooser, asked.save ? "SaveFile" : "OpenFile",
      g_variant_new("(ss@a{sv})", asked.parentWindow.c_str(), asked.title.c_str(),
                    chooserOptions(asked, pending->token)),
      G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, onAsked, pending);
}

// Reading the interface's version, without starting anything, tells both that the portal's
// name has an owner now and that the owner offers the file chooser.
void onProbed(GObject* source, GAsyncResult* result, gpointer data) {
  CallBack pending(data);
  GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
  if (!reply) return finish(pending.get(), Outcome{});
  request(pending.get());
}

}  // namespace

GVariant* chooserOptions(const ChooserRequest& request, const std::string& token) {
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(TRUE));
  if (request.save) {
    g_variant_builder_add(&options, "{sv}", "current_name",
                          g_variant_new_string(request.currentName.c_str()));
  } else {
    g_variant_builder_add(&options, "{sv}", "multiple", g_variant_new_boolean(FALSE));
  }
  if (request.currentFolder) {
    // A byte string: its path's bytes and the NUL after them.
    g_variant_builder_add(&options, "{sv}", "current_folder",
                          g_variant_new_bytestring(request.currentFolder->c_str()));
  }
  return g_variant_builder_end(&options);
}

std::string requestPath(const char* uniqueName, const std::string& token) {
  // ":1.42" is "1_42" in the path.
  std::string sender = uniqueName[0] == ':' ? uniqueName + 1 : uniqueName;
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

Chosen chosenFile(std::uint32_t response, GVariant* results) {
  if (response != kChosen || results == nullptr ||
      !g_variant_is_of_type(results, G_VARIANT_TYPE_VARDICT)) {
    return std::nullopt;
  }
  GVariantPtr uris(g_variant_lookup_value(results, "uris", G_VARIANT_TYPE_STRING_ARRAY));
  if (!uris || g_variant_n_children(uris.get()) != 1) return std::nullopt;
  const gchar* uri = nullptr;
  g_variant_get_child(uris.get(), 0, "&s", &uri);
  // Only a file of this machine: a file:// URI without another host.
  const GCharPtr scheme(g_uri_parse_scheme(uri));
  if (!scheme || g_ascii_strcasecmp(scheme.get(), "file") != 0) return std::nullopt;
  GCharPtr host;
  const GCharPtr path(g_filename_from_uri(uri, outParam(host), nullptr));
  if (!path || (host && g_ascii_strcasecmp(host.get(), "localhost") != 0)) return std::nullopt;
  std::filesystem::path chosen(path.get());
  if (!chosen.is_absolute() || !chosen.has_filename()) return std::nullopt;
  return chosen;
}

void ask(GDBusConnection* bus, ChooserRequest request, MoveOnlyFunction<void(Outcome)> done) {
  static unsigned asked = 0;
  auto* pending = new Pending;
  pending->bus.reset(G_DBUS_CONNECTION(g_object_ref(bus)));
  pending->request = std::move(request);
  pending->done = std::move(done);
  pending->token = "zivra" + std::to_string(++asked);
  ++pending->callsOut;
  g_dbus_connection_call(bus, kPortal, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", kFileChooser, "version"), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, onProbed, pending);
}

}  // namespace zivra::portal
