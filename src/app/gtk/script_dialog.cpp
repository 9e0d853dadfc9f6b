#include "app/gtk/script_dialog.hpp"

#include <utility>

namespace zivra::gtk {
namespace {

constexpr const char* kConfirm = "אישור";
constexpr const char* kCancel = "ביטול";
// The engine's own text for leaving a page is English, and the page cannot set one.
constexpr const char* kLeavePage = "לעזוב את העמוד? ייתכן ששינויים שלא נשמרו יאבדו.";

// Lives as long as the dialog's response handler; its free answers the engine even when the
// dialog goes away without a response, so the page never waits for ever.
struct ScriptDialogState {
  WebKitScriptDialog* request = nullptr;  // one reference of our own
  GtkWidget* entry = nullptr;             // owned by the dialog; prompts only
};

void setRightToLeft(GtkWidget* widget) {
  gtk_widget_set_direction(widget, GTK_TEXT_DIR_RTL);
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    setRightToLeft(child);
  }
}

void answer(ScriptDialogState& state, bool confirmed) {
  if (!state.request) return;
  WebKitScriptDialog* request = std::exchange(state.request, nullptr);
  switch (webkit_script_dialog_get_dialog_type(request)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(request, confirmed);
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      // A prompt left without a text answers null, as a cancelled prompt does.
      if (confirmed && state.entry) {
        webkit_script_dialog_prompt_set_text(request,
                                             gtk_editable_get_text(GTK_EDITABLE(state.entry)));
      }
      break;
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      break;
  }
  webkit_script_dialog_close(request);
  webkit_script_dialog_unref(request);
}

void onResponse(GtkDialog* dialog, int response, gpointer data) {
  answer(*static_cast<ScriptDialogState*>(data), response == GTK_RESPONSE_OK);
  gtk_window_destroy(GTK_WINDOW(dialog));
}

void onStateFreed(gpointer data, GClosure*) {
  auto* state = static_cast<ScriptDialogState*>(data);
  answer(*state, false);
  delete state;
}

}  // namespace

void beginScriptDialog(GtkWindow* parent, WebKitScriptDialog* request) {
  const auto type = webkit_script_dialog_get_dialog_type(request);
  const char* message = type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM
                            ? kLeavePage
                            : webkit_script_dialog_get_message(request);
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
      GTK_BUTTONS_NONE, "%s", message ? message : "");
  gtk_dialog_add_button(GTK_DIALOG(dialog), kConfirm, GTK_RESPONSE_OK);
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), kCancel, GTK_RESPONSE_CANCEL);
  }
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  // The page's own address never names the window: it is the application's dialog.
  const char* title = parent ? gtk_window_get_title(parent) : nullptr;
  if (title) gtk_window_set_title(GTK_WINDOW(dialog), title);
  // A short question still reads as a dialog of the window, not as a tooltip.
  gtk_window_set_default_size(GTK_WINDOW(dialog), 360, -1);

  auto* state = new ScriptDialogState{webkit_script_dialog_ref(request), nullptr};
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    state->entry = gtk_entry_new();
    const char* text = webkit_script_dialog_prompt_get_default_text(request);
    gtk_editable_set_text(GTK_EDITABLE(state->entry), text ? text : "");
    g_object_set(state->entry, "activates-default", TRUE, nullptr);
    gtk_box_append(GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))),
                   state->entry);
  }
  setRightToLeft(dialog);
  g_signal_connect_data(dialog, "response", G_CALLBACK(onResponse), state, onStateFreed,
                        static_cast<GConnectFlags>(0));
  gtk_window_present(GTK_WINDOW(dialog));
  if (state->entry) gtk_widget_grab_focus(state->entry);
}

}  // namespace zivra::gtk
