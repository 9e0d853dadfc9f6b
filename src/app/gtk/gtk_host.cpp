#include "app/gtk/gtk_host.hpp"

#include <cstdlib>

#include "app/gtk/file_panels.hpp"
#include "app/gtk/key_sheet.hpp"
#include "platform/main_queue.hpp"
#include "platform/move_only_function.hpp"

namespace zivra::gtk {
namespace {

constexpr const char* kProductTitle = "זיברה · Tarvic.";
constexpr const char* kAboutTitle = "אודות זיברה · Tarvic.";
constexpr const char* kVersion = "1.1";
constexpr const char* kCredits =
    "תכנון חיסכון, נתוני שוק ומדד מחירים היסטורי.\nהתרחישים אינם ייעוץ השקעות.";
constexpr const char* kAlertButton = "אישור";

// The alert's continuation, freed with the dialog whether or not it ran.
struct AlertClosure {
  MoveOnlyFunction<void()> dismissed;
};

void alertResponse(GtkDialog* dialog, int, gpointer data) {
  auto* closure = static_cast<AlertClosure*>(data);
  auto dismissed = std::move(closure->dismissed);
  gtk_window_destroy(GTK_WINDOW(dialog));
  if (dismissed) dismissed();
}

}  // namespace

GtkHost::GtkHost(GtkApplication* application, std::filesystem::path support)
    : application_(application), support_(std::move(support)) {}

GtkHost::~GtkHost() = default;

void GtkHost::showAlert(std::string message, std::string informative,
                        MoveOnlyFunction<void()> dismissed) {
  GtkWidget* dialog = gtk_message_dialog_new(window_, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
                                             GTK_BUTTONS_NONE, "%s", message.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", informative.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), kAlertButton, GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  // Before launch there is no window to keep the application running while the alert is up.
  gtk_window_set_application(GTK_WINDOW(dialog), application_);
  gtk_window_set_title(GTK_WINDOW(dialog), message.c_str());
  auto* closure = new AlertClosure{std::move(dismissed)};
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(alertResponse), closure,
      +[](gpointer data, GClosure*) { delete static_cast<AlertClosure*>(data); }, GConnectFlags{});
  gtk_window_present(GTK_WINDOW(dialog));
}

void GtkHost::openInBrowser(const std::string& url) {
  // The result is not used: the page's answer does not depend on whether a browser opened.
  g_app_info_launch_default_for_uri_async(
      url.c_str(), nullptr, nullptr,
      +[](GObject*, GAsyncResult* result, gpointer) {
        g_app_info_launch_default_for_uri_finish(result, nullptr);
      },
      nullptr);
}

void GtkHost::evaluateScript(const std::string& script) {
  if (!web_) return;
  webkit_web_view_evaluate_javascript(web_, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void GtkHost::showAbout() {
  if (!about_) makeAbout();
  gtk_window_present(GTK_WINDOW(about_));
  // Showing it focuses the name, which then wears a caret; nothing in the dialog needs focus
  // until the user moves it.
  gtk_window_set_focus(GTK_WINDOW(about_), nullptr);
}

void GtkHost::makeAbout() {
  about_ = gtk_about_dialog_new();
  auto* about = GTK_ABOUT_DIALOG(about_);
  gtk_about_dialog_set_program_name(about, kProductTitle);
  gtk_about_dialog_set_version(about, kVersion);
  gtk_about_dialog_set_comments(about, kCredits);
  gtk_about_dialog_set_logo_icon_name(
      about, g_application_get_application_id(G_APPLICATION(application_)));
  // The dialog names itself in English from the program name; this comes after that.
  gtk_window_set_title(GTK_WINDOW(about_), kAboutTitle);
  gtk_window_set_transient_for(GTK_WINDOW(about_), window_);
  gtk_window_set_hide_on_close(GTK_WINDOW(about_), TRUE);
}

void GtkHost::printPage() {
  if (!web_ || printing_) return;
  printing_ = true;
  // The print dialog runs its own loop until it closes; starting it from a later task lets
  // the caller return, and the page's answer arrive, while the dialog is up.
  mainQueue::post([guard = std::weak_ptr<GtkHost*>(guard_)] {
    auto alive = guard.lock();
    if (!alive) return;
    GtkHost* self = *alive;
    GObjectPtr<WebKitPrintOperation> operation(webkit_print_operation_new(self->web_));
    webkit_print_operation_run_dialog(operation.get(), self->window_);
    if (auto still = guard.lock()) (*still)->printing_ = false;
  });
}

void GtkHost::terminate() {
  saveFrame();
  g_application_quit(G_APPLICATION(application_));
}

void GtkHost::beginKeySheet(const KeySheet& sheet,
                            MoveOnlyFunction<void(std::optional<std::string>)> done) {
  gtk::beginKeySheet(window_, sheet, std::move(done));
}

void GtkHost::beginSavePanel(const std::string& proposedName,
                             MoveOnlyFunction<void(std::optional<std::filesystem::path>)> done) {
  gtk::beginSavePanel(window_, proposedName, std::move(done));
}

void GtkHost::beginOpenPanel(MoveOnlyFunction<void(std::optional<std::filesystem::path>)> done) {
  gtk::beginOpenPanel(window_, std::move(done));
}

void GtkHost::presentWindow() {
  if (window_) gtk_window_present(window_);
}

void GtkHost::reloadPage() {
  if (web_) webkit_web_view_reload(web_);
}

void GtkHost::exitNow(int status) {
  std::_Exit(status);
}

}  // namespace zivra::gtk
