// The main window of GtkHost: its constants, its size kept between runs, its menu bar and the
// commands behind the menu items.
#include <gtk/gtk.h>

#include "app/app_delegate.hpp"
#include "app/gtk/gtk_host.hpp"

namespace zivra::gtk {
namespace {

constexpr const char* kTitle = "זיברה · Tarvic.";
constexpr const char* kFrameName = "ZivraMainWindow";
// The window's own colour shows wherever the page paints no background.
constexpr const char* kWindowStyle = "window.zivra-main { background-color: rgb(242, 240, 232); }";

struct MenuItem {
  const char* title;
  const char* action;
};

void addItems(GMenu* menu, std::initializer_list<MenuItem> items) {
  for (const auto& item : items) g_menu_append(menu, item.title, item.action);
}

// The application menu carries the product name, since a menu bar item needs a label.
GMenuModel* makeMenuBar() {
  GMenu* bar = g_menu_new();

  GMenu* application = g_menu_new();
  GMenu* aboutSection = g_menu_new();
  addItems(aboutSection, {{"אודות זיברה", "app.about"}});
  GMenu* quitSection = g_menu_new();
  addItems(quitSection, {{"הסתרת זיברה", "app.hide"}, {"יציאה מזיברה", "app.quit"}});
  g_menu_append_section(application, nullptr, G_MENU_MODEL(aboutSection));
  g_menu_append_section(application, nullptr, G_MENU_MODEL(quitSection));
  g_menu_append_submenu(bar, "זיברה", G_MENU_MODEL(application));

  GMenu* edit = g_menu_new();
  addItems(edit, {{"ביטול", "win.undo"},
                  {"גזירה", "win.cut"},
                  {"העתקה", "win.copy"},
                  {"הדבקה", "win.paste"},
                  {"בחירת הכול", "win.select-all"}});
  g_menu_append_submenu(bar, "עריכה", G_MENU_MODEL(edit));

  GMenu* file = g_menu_new();
  addItems(file, {{"הדפסה / שמירה כ-PDF…", "app.print"}});
  g_menu_append_submenu(bar, "קובץ", G_MENU_MODEL(file));

  for (GMenu* menu : {application, aboutSection, quitSection, edit, file}) g_object_unref(menu);
  return G_MENU_MODEL(bar);
}

constexpr std::pair<const char*, const char*> kAccelerators[] = {
    {"app.hide", "<Primary>h"},       {"app.quit", "<Primary>q"},  {"win.undo", "<Primary>z"},
    {"win.cut", "<Primary>x"},        {"win.copy", "<Primary>c"},  {"win.paste", "<Primary>v"},
    {"win.select-all", "<Primary>a"}, {"app.print", "<Primary>p"},
};

// The bar moves between its menus by sibling order whatever the direction; in a right-to-left
// bar the next menu lies to the left, so the arrow keys are turned around.
gboolean onMenuKey(GtkEventControllerKey* keys, guint key, guint, GdkModifierType, gpointer) {
  const bool left = key == GDK_KEY_Left || key == GDK_KEY_KP_Left;
  const bool right = key == GDK_KEY_Right || key == GDK_KEY_KP_Right;
  GtkWidget* menu = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(keys));
  GtkWidget* bar = gtk_widget_get_ancestor(menu, GTK_TYPE_POPOVER_MENU_BAR);
  if ((!left && !right) || !bar || gtk_widget_get_direction(bar) != GTK_TEXT_DIR_RTL) {
    return FALSE;
  }
  return gtk_widget_child_focus(bar, left ? GTK_DIR_RIGHT : GTK_DIR_LEFT);
}

// A menu of the bar opens from its title's left edge whatever the direction; in a
// right-to-left window it must open from the right edge, under the title, and stay inside.
void arrangeMenus(GtkWidget* widget) {
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    if (GTK_IS_POPOVER(child) && gtk_widget_get_direction(child) == GTK_TEXT_DIR_RTL) {
      gtk_widget_set_halign(child, GTK_ALIGN_END);
      GtkEventController* keys = gtk_event_controller_key_new();
      gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
      g_signal_connect(keys, "key-pressed", G_CALLBACK(onMenuKey), nullptr);
      gtk_widget_add_controller(child, keys);
    }
    arrangeMenus(child);
  }
}

GtkHost* hostOf(gpointer data) {
  return static_cast<GtkHost*>(data);
}

}  // namespace

void GtkHost::makeWindow() {
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kWindowStyle, -1);
  gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);

  window_ = GTK_WINDOW(gtk_application_window_new(application_));
  gtk_window_set_title(window_, kTitle);
  gtk_widget_add_css_class(GTK_WIDGET(window_), "zivra-main");
  gtk_widget_set_size_request(GTK_WIDGET(window_), WindowFrame::kMinWidth, WindowFrame::kMinHeight);
  const auto frame =
      loadWindowFrame(windowFramesFile(support_), kFrameName).value_or(WindowFrame{});
  gtk_window_set_default_size(window_, frame.width, frame.height);
  if (frame.maximized) gtk_window_maximize(window_);
  g_signal_connect(window_, "close-request", G_CALLBACK(onCloseRequest), this);

  GMenuModel* bar = makeMenuBar();
  gtk_application_set_menubar(application_, bar);
  g_object_unref(bar);
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window_), TRUE);
  // The window makes its menu bar once it is realized.
  g_signal_connect(window_, "realize",
                   G_CALLBACK(+[](GtkWidget* window, gpointer) { arrangeMenus(window); }),
                   nullptr);
  installActions();
}

void GtkHost::installActions() {
  // The delegate's commands reach it only while it exists.
  static const GActionEntry applicationActions[] = {
      {"about",
       +[](GSimpleAction*, GVariant*, gpointer data) {
         if (auto delegate = hostOf(data)->delegate_.lock()) delegate->about();
       },
       nullptr,
       nullptr,
       nullptr,
       {}},
      {"print",
       +[](GSimpleAction*, GVariant*, gpointer data) {
         if (auto delegate = hostOf(data)->delegate_.lock()) delegate->printDocument();
       },
       nullptr,
       nullptr,
       nullptr,
       {}},
      {"hide",
       +[](GSimpleAction*, GVariant*, gpointer data) {
         if (auto* window = hostOf(data)->window_) gtk_window_minimize(window);
       },
       nullptr,
       nullptr,
       nullptr,
       {}},
      {"quit",
       +[](GSimpleAction*, GVariant*, gpointer data) { hostOf(data)->terminate(); },
       nullptr,
       nullptr,
       nullptr,
       {}},
  };
  g_action_map_add_action_entries(G_ACTION_MAP(application_), applicationActions,
                                  G_N_ELEMENTS(applicationActions), this);

  // The edit commands belong to the main window, so its shortcuts never reach into the
  // dialogs' own entries; they act on the focused content of the page.
  static const struct {
    const char* name;
    const char* command;
  } editCommands[] = {
      {"undo", WEBKIT_EDITING_COMMAND_UNDO},
      {"cut", WEBKIT_EDITING_COMMAND_CUT},
      {"copy", WEBKIT_EDITING_COMMAND_COPY},
      {"paste", WEBKIT_EDITING_COMMAND_PASTE},
      {"select-all", WEBKIT_EDITING_COMMAND_SELECT_ALL},
  };
  for (const auto& entry : editCommands) {
    GSimpleAction* action = g_simple_action_new(entry.name, nullptr);
    g_object_set_data(G_OBJECT(action), "zivra-command", const_cast<char*>(entry.command));
    g_signal_connect(
        action, "activate", G_CALLBACK(+[](GSimpleAction* self, GVariant*, gpointer data) {
          auto* command =
              static_cast<const char*>(g_object_get_data(G_OBJECT(self), "zivra-command"));
          if (auto* web = hostOf(data)->web_) {
            webkit_web_view_execute_editing_command(web, command);
          }
        }),
        this);
    g_action_map_add_action(G_ACTION_MAP(window_), G_ACTION(action));
    g_object_unref(action);
  }

  for (const auto& [action, accelerator] : kAccelerators) {
    const char* accelerators[] = {accelerator, nullptr};
    gtk_application_set_accels_for_action(application_, action, accelerators);
  }
}

void GtkHost::saveFrame() {
  if (!window_) return;
  WindowFrame frame;
  frame.maximized = gtk_window_is_maximized(window_);
  if (frame.maximized) {
    // The size to come back to is the one from before maximising.
    if (auto saved = loadWindowFrame(windowFramesFile(support_), kFrameName)) {
      frame.width = saved->width;
      frame.height = saved->height;
    }
  } else {
    gtk_window_get_default_size(window_, &frame.width, &frame.height);
  }
  // Losing the size is harmless: the next run starts at the default size.
  (void)saveWindowFrame(windowFramesFile(support_), kFrameName, frame);
}

gboolean GtkHost::onCloseRequest(GtkWindow*, gpointer self) {
  static_cast<GtkHost*>(self)->saveFrame();
  return FALSE;
}

}  // namespace zivra::gtk
