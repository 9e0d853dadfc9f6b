#include "app/gtk/key_sheet.hpp"
#include "platform/move_only_function.hpp"

#include <utility>

namespace zivra::gtk {
namespace {

// Lives as long as the dialog's response handler: freed with the dialog, never by a callback.
struct KeySheetState {
  GtkWidget* entry = nullptr;  // owned by the dialog
  MoveOnlyFunction<void(std::optional<std::string>)> done;
};

// Hebrew everywhere: each widget of the dialog reads and lays out right to left.
void setRightToLeft(GtkWidget* widget) {
  gtk_widget_set_direction(widget, GTK_TEXT_DIR_RTL);
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    setRightToLeft(child);
  }
}

void settle(KeySheetState& state, std::optional<std::string> entered) {
  if (!state.done) return;
  auto done = std::exchange(state.done, nullptr);
  done(std::move(entered));
}

void onResponse(GtkDialog* dialog, int response, gpointer data) {
  auto& state = *static_cast<KeySheetState*>(data);
  std::optional<std::string> entered;
  if (response == GTK_RESPONSE_ACCEPT) {
    entered.emplace(gtk_editable_get_text(GTK_EDITABLE(state.entry)));
  }
  settle(state, std::move(entered));
  // The typed key stays nowhere once the flow has it.
  gtk_editable_set_text(GTK_EDITABLE(state.entry), "");
  gtk_window_destroy(GTK_WINDOW(dialog));
}

// A dialog that goes away without a response (its window destroyed with the main window)
// still ends the flow, as a cancel.
void onStateFreed(gpointer data, GClosure*) {
  auto* state = static_cast<KeySheetState*>(data);
  settle(*state, std::nullopt);
  delete state;
}

}  // namespace

void beginKeySheet(GtkWindow* parent, const KeySheet& sheet,
                   MoveOnlyFunction<void(std::optional<std::string>)> done) {
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_OTHER, GTK_BUTTONS_NONE, "%s", sheet.message.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                           sheet.informative.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), sheet.confirmTitle.c_str(), GTK_RESPONSE_ACCEPT);
  gtk_dialog_add_button(GTK_DIALOG(dialog), sheet.cancelTitle.c_str(), GTK_RESPONSE_CANCEL);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  // The message also names the window, so window lists and assistive tools can tell it apart.
  gtk_window_set_title(GTK_WINDOW(dialog), sheet.message.c_str());

  GtkWidget* entry = gtk_password_entry_new();
  gtk_widget_set_size_request(entry, 400, 28);
  gtk_widget_set_halign(entry, GTK_ALIGN_CENTER);
  g_object_set(entry, "placeholder-text", sheet.placeholder.c_str(), "activates-default", TRUE,
               nullptr);
  gtk_accessible_update_property(GTK_ACCESSIBLE(entry), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 sheet.accessibilityLabel.c_str(), -1);
  gtk_box_append(GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))), entry);
  setRightToLeft(dialog);

  auto* state = new KeySheetState{entry, std::move(done)};
  g_signal_connect_data(dialog, "response", G_CALLBACK(onResponse), state, onStateFreed,
                        static_cast<GConnectFlags>(0));
  gtk_window_set_focus(GTK_WINDOW(dialog), entry);
  gtk_window_present(GTK_WINDOW(dialog));
  gtk_widget_grab_focus(entry);
}

}  // namespace zivra::gtk
