#include "app/gtk/file_panels.hpp"

#include <memory>
#include <utility>

#include "app/gtk/gobject_ptr.hpp"

namespace zivra::gtk {
namespace {

constexpr const char* kSaveTitle = "ייצוא תוצאות החיסכון";
constexpr const char* kOpenTitle = "ייבוא נתוני חודש מקובץ CSV";

// Lives as long as the panel's response handler: freed with the panel, never by a callback.
struct PanelState {
  PanelDone done;
};

void settle(PanelState& state, std::optional<std::filesystem::path> chosen) {
  if (!state.done) return;
  auto done = std::exchange(state.done, nullptr);
  done(std::move(chosen));
}

// Only a file with a local path can be read or written here.
std::optional<std::filesystem::path> chosenPath(GtkFileChooser* chooser) {
  GObjectPtr<GFile> file(gtk_file_chooser_get_file(chooser));
  if (!file) return std::nullopt;
  std::unique_ptr<char, decltype(&g_free)> path(g_file_get_path(file.get()), &g_free);
  if (!path) return std::nullopt;
  return std::filesystem::path(path.get());
}

void onResponse(GtkNativeDialog* panel, int response, gpointer data) {
  auto& state = *static_cast<PanelState*>(data);
  std::optional<std::filesystem::path> chosen;
  if (response == GTK_RESPONSE_ACCEPT) chosen = chosenPath(GTK_FILE_CHOOSER(panel));
  settle(state, std::move(chosen));
  // The reference taken when the panel was made; the emission keeps it alive until it returns.
  g_object_unref(panel);
}

void onStateFreed(gpointer data, GClosure*) {
  auto* state = static_cast<PanelState*>(data);
  settle(*state, std::nullopt);
  delete state;
}

void show(GtkFileChooserNative* panel, PanelDone done) {
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(panel), TRUE);
  g_signal_connect_data(panel, "response", G_CALLBACK(onResponse), new PanelState{std::move(done)},
                        onStateFreed, static_cast<GConnectFlags>(0));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(panel));
}

}  // namespace

void beginSavePanel(GtkWindow* parent, const std::string& proposedName, PanelDone done) {
  GtkFileChooserNative* panel = gtk_file_chooser_native_new(
      kSaveTitle, parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  gtk_file_chooser_set_create_folders(GTK_FILE_CHOOSER(panel), TRUE);
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(panel), proposedName.c_str());
  show(panel, std::move(done));
}

void beginOpenPanel(GtkWindow* parent, PanelDone done) {
  GtkFileChooserNative* panel = gtk_file_chooser_native_new(
      kOpenTitle, parent, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(panel), FALSE);
  show(panel, std::move(done));
}

}  // namespace zivra::gtk
