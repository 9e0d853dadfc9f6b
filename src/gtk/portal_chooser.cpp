#include "gtk/portal_chooser.hpp"

#ifdef GDK_WINDOWING_X11
#include <gdk/x11/gdkx.h>
#endif

#include <cstdio>
#include <utility>

#include "linux/glib_handles.hpp"

namespace zivra::gtk::portal {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kFileChooser = "org.freedesktop.portal.FileChooser";
constexpr const char* kRequest = "org.freedesktop.portal.Request";

// One question to the portal, from the probe to the answer. It ends once, with an answer or
// handed to the fallback, and is freed when it has ended and no call of its own is still out.
struct Pending {
  GtkWindow* parent = nullptr;
  ChooserRequest request;
  MoveOnlyFunction<void(Chosen)> done;
  MoveOnlyFunction<void(MoveOnlyFunction<void(Chosen)>)> fallback;
  GObjectPtr<GDBusConnection> bus;
  std::string token;
  std::string path;
  guint subscription = 0;
  int callsOut = 0;
  bool ended = false;
};

void onParentGone(gpointer data, GObject*);

void freeIfDone(Pending* pending) {
  if (pending->ended && pending->callsOut == 0) delete pending;
}

// Lets go of the bus's subscription and of the parent, and marks the question ended.
void release(Pending& pending) {
  pending.ended = true;
  if (pending.subscription != 0) {
    g_dbus_connection_signal_unsubscribe(pending.bus.get(), pending.subscription);
    pending.subscription = 0;
  }
  if (pending.parent != nullptr) {
    g_object_weak_unref(G_OBJECT(pending.parent), onParentGone, &pending);
    pending.parent = nullptr;
  }
}

void finish(Pending* pending, Chosen chosen) {
  if (pending->ended) return;
  release(*pending);
  auto done = std::move(pending->done);
  freeIfDone(pending);
  done(std::move(chosen));
}

// No portal to ask: the application's own chooser answers instead, unless the window it was
// for is gone, which ends the question unanswered.
void fallBack(Pending* pending) {
  if (pending->ended) return;
  if (pending->parent == nullptr) return finish(pending, std::nullopt);
  release(*pending);
  auto done = std::move(pending->done);
  auto fallback = std::move(pending->fallback);
  freeIfDone(pending);
  fallback(std::move(done));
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

void closeRequest(Pending& pending) {
  g_dbus_connection_call(pending.bus.get(), kPortal, pending.path.c_str(), kRequest, "Close",
                         nullptr, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr,
                         nullptr);
}

// The window the dialog belongs to went (the application is closing): the portal is told to
// close its dialog, and the flow ends as when it is dismissed. A call still out ends it when
// it is answered.
void onParentGone(gpointer data, GObject*) {
  auto* pending = static_cast<Pending*>(data);
  pending->parent = nullptr;
  if (pending->callsOut > 0) return;
  closeRequest(*pending);
  finish(pending, std::nullopt);
}

void onResponse(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                GVariant* parameters, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
  guint32 response = 0;
  GVariantPtr results;
  g_variant_get(parameters, "(u@a{sv})", &response, outParam(results));
  finish(pending, chosenFile(response, results.get()));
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
    // The portal would not take the request: nothing was shown, so the own chooser asks.
    g_message("the desktop portal refused the file chooser: %s", error->message);
    return fallBack(pending.get());
  }
  const gchar* handle = nullptr;
  g_variant_get(reply.get(), "(&o)", &handle);
  // A portal older than the handle token makes its own path: the answer comes there.
  if (pending->path != handle) subscribe(*pending.get(), handle);
  if (pending->parent == nullptr) {
    closeRequest(*pending.get());
    finish(pending.get(), std::nullopt);
  }
}

void ask(Pending* pending) {
  const char* unique = g_dbus_connection_get_unique_name(pending->bus.get());
  if (unique == nullptr) return fallBack(pending);
  // The answer may come as soon as the request exists: its path is listened to first.
  subscribe(*pending, requestPath(unique, pending->token));
  const auto& request = pending->request;
  ++pending->callsOut;
  g_dbus_connection_call(
      pending->bus.get(), kPortal, kPortalPath, kFileChooser,
      request.save ? "SaveFile" : "OpenFile",
      g_variant_new("(ss@a{sv})", request.parentWindow.c_str(), request.title.c_str(),
                    chooserOptions(request, pending->token)),
      G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, onAsked, pending);
}

// The portal is asked only when its name has an owner now (nothing is started for it) and
// that owner offers the file chooser: reading the interface's version answers both.
void onProbed(GObject* source, GAsyncResult* result, gpointer data) {
  CallBack pending(data);
  GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
  if (!reply) return fallBack(pending.get());
  if (pending->parent == nullptr) return finish(pending.get(), std::nullopt);
  ask(pending.get());
}

void onBus(GObject*, GAsyncResult* result, gpointer data) {
  CallBack pending(data);
  pending->bus.reset(g_bus_get_finish(result, nullptr));
  if (!pending->bus) return fallBack(pending.get());
  if (pending->parent == nullptr) return finish(pending.get(), std::nullopt);
  ++pending->callsOut;
  g_dbus_connection_call(pending->bus.get(), kPortal, kPortalPath,
                         "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", kFileChooser, "version"), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, onProbed, pending.get());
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

std::string parentIdentifier(GtkWindow* window) {
#ifdef GDK_WINDOWING_X11
  if (window == nullptr) return {};
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  if (surface != nullptr && GDK_IS_X11_SURFACE(surface)) {
    char text[32];
    std::snprintf(text, sizeof text, "x11:%lx",
                  static_cast<unsigned long>(gdk_x11_surface_get_xid(surface)));
    return text;
  }
#else
  (void)window;
#endif
  return {};
}

void choose(GtkWindow* parent, ChooserRequest request, MoveOnlyFunction<void(Chosen)> done,
            MoveOnlyFunction<void(MoveOnlyFunction<void(Chosen)>)> fallback) {
  // Without a window there is nothing to be modal for: the own chooser, as before.
  if (parent == nullptr) return fallback(std::move(done));
  static unsigned asked = 0;
  auto* pending = new Pending;
  pending->parent = parent;
  pending->request = std::move(request);
  pending->done = std::move(done);
  pending->fallback = std::move(fallback);
  pending->token = "zivra" + std::to_string(++asked);
  g_object_weak_ref(G_OBJECT(parent), onParentGone, pending);
  ++pending->callsOut;
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, onBus, pending);
}

}  // namespace zivra::gtk::portal
