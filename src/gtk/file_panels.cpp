#include "gtk/file_panels.hpp"

#ifdef GDK_WINDOWING_X11
#include <gdk/x11/gdkx.h>
#endif

#include <cstdio>
#include <utility>
#include <vector>

#include "base/folders.hpp"

#include "gtk/dialog_answer.hpp"
#include "gtk/messages.hpp"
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

// The program that asks the desktop portal for the application, beside the executable.
constexpr const char* kChooserProgram = "../libexec/zivra/zivra-file-chooser";
// Its exit statuses: a path on its output, nothing chosen, the portal not asked.
constexpr int kChooserChose = 0;
constexpr int kChooserNotAsked = 2;

// The window's identifier for the portal: "x11:" and its X window in hexadecimal, or empty
// when it has none (not realised, or another window system, where the portal's dialog then
// stands alone).
std::string parentIdentifier(GtkWindow* window) {
#ifdef GDK_WINDOWING_X11
  GdkSurface* surface = window ? gtk_native_get_surface(GTK_NATIVE(window)) : nullptr;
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

using OwnChooser = MoveOnlyFunction<void(PanelDone)>;

// One question to the portal's chooser program, from its start to its end. The program ends
// with the window it was asked for: the portal then closes its dialog.
struct PortalQuestion {
  GObjectPtr<GSubprocess> program;
  GtkWindow* parent = nullptr;
  PanelDone done;
  OwnChooser own;
};

void onParentGone(gpointer data, GObject*) {
  auto* question = static_cast<PortalQuestion*>(data);
  question->parent = nullptr;
  g_subprocess_force_exit(question->program.get());
}

void onChooserEnded(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PortalQuestion> question(static_cast<PortalQuestion*>(data));
  GBytes* out = nullptr;
  const bool finished = g_subprocess_communicate_finish(G_SUBPROCESS(source), result, &out, nullptr,
                                                        nullptr) != FALSE;
  UniqueHandle<GBytes, g_bytes_unref> output(out);
  if (question->parent != nullptr) {
    g_object_weak_unref(G_OBJECT(question->parent), onParentGone, question.get());
  }
  const bool exited = finished && g_subprocess_get_if_exited(question->program.get());
  const int status = exited ? g_subprocess_get_exit_status(question->program.get()) : -1;
  if (status == kChooserNotAsked && question->parent != nullptr) {
    // No portal to ask, or it refused before showing anything: the own chooser asks.
    return question->own(std::move(question->done));
  }
  std::optional<std::filesystem::path> chosen;
  if (status == kChooserChose && output) {
    gsize size = 0;
    const auto* bytes = static_cast<const char*>(g_bytes_get_data(output.get(), &size));
    std::filesystem::path path(std::string(bytes ? bytes : "", size));
    if (size > 0 && path.is_absolute() && path.has_filename()) chosen = std::move(path);
  }
  question->done(std::move(chosen));
}

// Asks the desktop portal through the chooser program; where it cannot be started, or the
// portal was not asked, the application's own chooser asks instead.
void choose(GtkWindow* parent, const std::vector<std::string>& arguments, PanelDone done,
            OwnChooser own) {
  // Without a window there is nothing for the portal's dialog to belong to: the own chooser.
  if (parent == nullptr) return own(std::move(done));
  const auto program = (folders::executableFolder() / kChooserProgram).lexically_normal();
  std::vector<const gchar*> argv{program.c_str()};
  for (const auto& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  GObjectPtr<GSubprocess> started(
      g_subprocess_newv(argv.data(), G_SUBPROCESS_FLAGS_STDOUT_PIPE, nullptr));
  if (!started) return own(std::move(done));
  auto* question = new PortalQuestion{std::move(started), parent, std::move(done), std::move(own)};
  g_object_weak_ref(G_OBJECT(parent), onParentGone, question);
  g_subprocess_communicate_async(question->program.get(), nullptr, nullptr, onChooserEnded,
                                 question);
}

}  // namespace

void beginSavePanel(GtkWindow* parent, const std::string& proposedName, PanelDone done) {
  // The panel opens where the application runs, as the own chooser's save panel does.
  const GCharPtr here(g_get_current_dir());
  choose(parent, {"save", kSaveTitle, parentIdentifier(parent), proposedName, here.get()},
         std::move(done), [parent, proposedName](PanelDone answer) {
           GObjectPtr<GtkFileChooserNative> panel(gtk_file_chooser_native_new(
               kSaveTitle, parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr));
           gtk_file_chooser_set_create_folders(GTK_FILE_CHOOSER(panel.get()), TRUE);
           gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(panel.get()), proposedName.c_str());
           show(std::move(panel), std::move(answer));
         });
}

void beginOpenPanel(GtkWindow* parent, PanelDone done) {
  choose(parent, {"open", kOpenTitle, parentIdentifier(parent)}, std::move(done),
         [parent](PanelDone answer) {
           GObjectPtr<GtkFileChooserNative> panel(gtk_file_chooser_native_new(
               kOpenTitle, parent, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr));
           gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(panel.get()), FALSE);
           show(std::move(panel), std::move(answer));
         });
}

}  // namespace zivra::gtk
