// The yardstick for the shell's bridge: the least a WebKitGTK program needs to load the same
// page and answer its messages, echoing each through script evaluation. "history" is answered
// with the JSON of a file named on the command line, so both programs carry the same text.
// Like the application it registers a unique identifier on the session bus; after its report
// it waits to be ended, so its memory is read as settled as the application's.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string historyJSON;
GtkApplication* application = nullptr;

void received(WebKitUserContentManager*, JSCValue* value, gpointer view) {
  JSCValue* id = jsc_value_object_get_property(value, "id");
  JSCValue* action = jsc_value_object_get_property(value, "action");
  JSCValue* payload = jsc_value_object_get_property(value, "payload");
  char* idText = jsc_value_to_json(id, 0);
  char* actionText = jsc_value_to_string(action);
  char* payloadText = jsc_value_to_json(payload, 0);
  if (g_strcmp0(actionText, "smokeReport") == 0) {
    std::printf("SMOKE_RESULT: %s\n", payloadText);
    std::fflush(stdout);
  } else {
    std::string answer = std::string("window.__zivraResolve(...[") + idText + ",true," +
                         (g_strcmp0(actionText, "history") == 0 ? historyJSON : payloadText) +
                         "]);";
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), answer.data(),
                                        static_cast<gssize>(answer.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }
  g_free(idText);
  g_free(actionText);
  g_free(payloadText);
  for (JSCValue* v : {id, action, payload}) g_object_unref(v);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: zivra_echo_view PAGE HISTORY_JSON\n", stderr);
    return 1;
  }
  std::ifstream file(argv[2]);
  std::stringstream text;
  text << file.rdbuf();
  historyJSON = text.str();
  static std::string page = argv[1];
  application = gtk_application_new("com.tarvic.zivra.EchoView", G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(
      application, "activate", G_CALLBACK(+[](GApplication* app, gpointer) {
        GtkWidget* window = gtk_application_window_new(GTK_APPLICATION(app));
        gtk_window_set_default_size(GTK_WINDOW(window), 1360, 920);
        WebKitUserContentManager* content = webkit_user_content_manager_new();
        auto* view = WEBKIT_WEB_VIEW(
            g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
        webkit_user_content_manager_register_script_message_handler(content, "zivra", nullptr);
        g_signal_connect(content, "script-message-received::zivra", G_CALLBACK(received), view);
        gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view));
        gchar* uri = g_filename_to_uri(page.c_str(), nullptr, nullptr);
        webkit_web_view_load_uri(view, uri);
        g_free(uri);
        gtk_window_present(GTK_WINDOW(window));
      }),
      nullptr);
  int status = g_application_run(G_APPLICATION(application), 1, argv);
  g_object_unref(application);
  return status;
}
