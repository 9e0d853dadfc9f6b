#include "app/gtk/about_dialog.hpp"

#include "app/gtk/hebrew.hpp"

namespace zivra::gtk {
namespace {

constexpr const char* kAboutTitle = "אודות זיברה · Tarvic.";
constexpr const char* kVersion = "1.1";
constexpr const char* kCredits =
    "תכנון חיסכון, נתוני שוק ומדד מחירים היסטורי.\nהתרחישים אינם ייעוץ השקעות.";

}  // namespace

void AboutDialog::present(GtkApplication* application, GtkWindow* parent) {
  if (!dialog_) {
    dialog_ = gtk_about_dialog_new();
    auto* about = GTK_ABOUT_DIALOG(dialog_);
    gtk_about_dialog_set_program_name(about, kProductTitle);
    gtk_about_dialog_set_version(about, kVersion);
    gtk_about_dialog_set_comments(about, kCredits);
    gtk_about_dialog_set_logo_icon_name(
        about, g_application_get_application_id(G_APPLICATION(application)));
    // The dialog names itself in English from the program name; this comes after that.
    gtk_window_set_title(GTK_WINDOW(dialog_), kAboutTitle);
    gtk_window_set_transient_for(GTK_WINDOW(dialog_), parent);
    gtk_window_set_hide_on_close(GTK_WINDOW(dialog_), TRUE);
  }
  gtk_window_present(GTK_WINDOW(dialog_));
  // Showing it focuses the name, which then wears a caret; nothing in the dialog needs focus
  // until the user moves it.
  gtk_window_set_focus(GTK_WINDOW(dialog_), nullptr);
}

}  // namespace zivra::gtk
