#include "gtk/file_panels.hpp"

#include <utility>

#include "gtk/dialog_answer.hpp"
#include "gtk/messages.hpp"
#include "gtk/portal_chooser.hpp"
#include "linux/glib_handles.hpp"

namespace zivra::gtk {
namespace {

constexpr const char* kSaveTitle = windowMessages::saveTitle;
constexpr const char* kOpenTitle = windowMessages::openTitle;

// Only a file with a local path can be read or written here.
std::optional<std::filesystem::path> chosenPath(GtkFileChooser* chooser) {
  const GObjectPtr<GFile> file(gtk_file_chooser_get_file(chooser));
  if (!file) return std::nullopt;
  const GCharPtr path(g_file_get_path(file.get()));
  if (!path) return std::nullopt;
  return std::filesystem::path(path.get());
}

// The panel is ours until it answers: the response lets go of the reference taken when it was
// made, and the emission keeps it alive until it returns.
void show(GObjectPtr<GtkFileChooserNative> panel, PanelDone done) {
  GtkFileChooserNative* shown = panel.get();
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(shown), TRUE);
  DialogAnswer<std::optional<std::filesystem::path>> answer(std::move(done), std::nullopt);
  auto respond = [panel = std::move(panel), answer = std::move(answer)](int response) mutable {
    std::optional<std::filesystem::path> chosen;
    if (response == GTK_RESPONSE_ACCEPT) chosen = chosenPath(GTK_FILE_CHOOSER(panel.get()));
    answer(std::move(chosen));
    panel.reset();
  };
  awaitResponse(shown, std::move(respond));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(shown));
}

}  // namespace

void beginSavePanel(GtkWindow* parent, const std::string& proposedName, PanelDone done) {
  // The panel opens where the application runs, as the own chooser's save panel does.
  const GCharPtr here(g_get_current_dir());
  portal::ChooserRequest request{.save = true,
                                 .title = kSaveTitle,
                                 .parentWindow = portal::parentIdentifier(parent),
                                 .currentName = proposedName,
                                 .currentFolder = std::filesystem::path(here.get())};
  portal::choose(
      parent, std::move(request), std::move(done), [parent, proposedName](PanelDone answer) {
        GObjectPtr<GtkFileChooserNative> panel(gtk_file_chooser_native_new(
            kSaveTitle, parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr));
        gtk_file_chooser_set_create_folders(GTK_FILE_CHOOSER(panel.get()), TRUE);
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(panel.get()), proposedName.c_str());
        show(std::move(panel), std::move(answer));
      });
}

void beginOpenPanel(GtkWindow* parent, PanelDone done) {
  portal::ChooserRequest request{.save = false,
                                 .title = kOpenTitle,
                                 .parentWindow = portal::parentIdentifier(parent),
                                 .currentName = {},
                                 .currentFolder = std::nullopt};
  portal::choose(parent, std::move(request), std::move(done), [parent](PanelDone answer) {
    GObjectPtr<GtkFileChooserNative> panel(gtk_file_chooser_native_new(
        kOpenTitle, parent, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr));
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(panel.get()), FALSE);
    show(std::move(panel), std::move(answer));
  });
}

}  // namespace zivra::gtk
