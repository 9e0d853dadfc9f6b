// The yardstick for the shell's bridge: the least a WebKitGTK program needs to load the same
// page and answer its messages, echoing each through script evaluation. Like the application
// it registers a unique identifier on the session bus and shows the page's folder to the web
// process's sandbox read-only; after its report it waits to be ended, so its memory is read
// as settled as the application's. Three actions do the work the application's answer
// cannot avoid:
//   history      answered with the JSON of a file named on the command line, so both
//                programs carry the same text;
//   keyStatus    a bare libsecret lookup of the key item on the session bus, the keyring
//                work the application's answer includes;
//   benchReport  printed as "BENCH_REPORT: <payload>" on standard output, then answered.
// Any other action is answered with its own payload.
#include <gtk/gtk.h>
#include <libsecret/secret.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct Options {
  std::string page;
  std::string historyJSON;
  std::string keyService;
  std::string keyAccount;
};

Options options;

// The application's key item: matched on its two attributes alone, never on the schema name,
// as the application's keychain matches it.
const SecretSchema* keySchema() {
  static const SecretSchema schema = [] {
    SecretSchema made{};
    made.name = "com.tarvic.zivra.EchoView.key";
    made.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    made.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    made.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return made;
  }();
  return &schema;
}

std::string keyStatus() {
  GError* error = nullptr;
  gchar* secret = secret_password_lookup_sync(keySchema(), nullptr, &error, "service",
                                              options.keyService.c_str(), "account",
                                              options.keyAccount.c_str(), nullptr);
  const bool configured = secret != nullptr;
  if (error) {
    std::fprintf(stderr, "zivra_echo_view: keyring lookup failed: %s\n", error->message);
    g_error_free(error);
  }
  secret_password_free(secret);
  return configured ? R"({"configured":true})" : R"({"configured":false})";
}

void received(WebKitUserContentManager*, JSCValue* value, gpointer view) {
  JSCValue* id = jsc_value_object_get_property(value, "id");
  JSCValue* action = jsc_value_object_get_property(value, "action");
  JSCValue* payload = jsc_value_object_get_property(value, "payload");
  char* idText = jsc_value_to_json(id, 0);
  char* actionText = jsc_value_to_string(action);
  char* payloadText = jsc_value_to_json(payload, 0);
  std::string answer;
  if (g_strcmp0(actionText, "history") == 0) {
    answer = options.historyJSON;
  } else if (g_strcmp0(actionText, "keyStatus") == 0) {
    answer = keyStatus();
  } else {
    if (g_strcmp0(actionText, "benchReport") == 0) {
      std::printf("BENCH_REPORT: %s\n", payloadText);
      std::fflush(stdout);
    }
    answer = payloadText;
  }
  const std::string call =
      std::string("window.__zivraResolve(...[") + idText + ",true," + answer + "]);";
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), call.data(),
                                      static_cast<gssize>(call.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
  g_free(idText);
  g_free(actionText);
  g_free(payloadText);
  for (JSCValue* v : {id, action, payload}) g_object_unref(v);
}

// A yardstick whose page is gone has nothing more to measure: it says why and ends, so the
// benchmark fails at once instead of waiting for a report.
void webProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
  std::fprintf(stderr, "zivra_echo_view: the web process ended: %s\n",
               reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "it crashed"
               : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it exceeded its memory limit"
                                                                    : "it was ended");
  std::exit(1);
}

void activate(GApplication* app, gpointer) {
  // The web process runs in the engine's sandbox, which shows only system folders; like the
  // application, the page's folder is added read-only before the first web process starts.
  WebKitWebContext* context = webkit_web_context_get_default();
  gchar* folder = g_path_get_dirname(options.page.c_str());
  webkit_web_context_add_path_to_sandbox(context, folder, TRUE);
  g_free(folder);

  GtkWidget* window = gtk_application_window_new(GTK_APPLICATION(app));
  gtk_window_set_default_size(GTK_WINDOW(window), 1360, 920);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, nullptr));
  webkit_user_content_manager_register_script_message_handler(content, "zivra", nullptr);
  g_signal_connect(content, "script-message-received::zivra", G_CALLBACK(received), view);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(webProcessTerminated), nullptr);
  g_object_unref(content);
  gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view));
  gchar* uri = g_filename_to_uri(options.page.c_str(), nullptr, nullptr);
  webkit_web_view_load_uri(view, uri);
  g_free(uri);
  gtk_window_present(GTK_WINDOW(window));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fputs("usage: zivra_echo_view PAGE HISTORY_JSON KEY_SERVICE KEY_ACCOUNT\n", stderr);
    return 1;
  }
  std::ifstream file(argv[2]);
  if (!file) {
    std::fprintf(stderr, "zivra_echo_view: cannot read %s\n", argv[2]);
    return 1;
  }
  std::stringstream text;
  text << file.rdbuf();
  options = {argv[1], text.str(), argv[3], argv[4]};
  GtkApplication* application =
      gtk_application_new("com.tarvic.zivra.EchoView", G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(application, "activate", G_CALLBACK(activate), nullptr);
  int status = g_application_run(G_APPLICATION(application), 1, argv);
  g_object_unref(application);
  return status;
}
