#include "gtk/main_window.hpp"

#include <webkit/webkit.h>

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>

#include "app/page_zoom.hpp"
#include "app/window_frame.hpp"
#include "gtk/accessible_names.hpp"
#include "gtk/hebrew.hpp"
#include "gtk/messages.hpp"
#include "gtk/page_view.hpp"
#include "linux/glib_handles.hpp"

namespace zivra::gtk {
namespace {

constexpr const char* kFrameName = "ZivraMainWindow";
constexpr const char* kMenuBarName = windowMessages::menuBarName;
constexpr const char* kPageName = windowMessages::pageName;

struct MenuItem {
  const char* title;
  const char* action;
};

GObjectPtr<GMenu> makeMenu(std::initializer_list<MenuItem> items = {}) {
  GObjectPtr<GMenu> menu(g_menu_new());
  for (const auto& item : items) g_menu_append(menu.get(), item.title, item.action);
  return menu;
}

// The application menu carries the product name, since a menu bar item needs a label. Each
// menu holds its own reference to what it contains.
GObjectPtr<GMenu> makeMenuBar() {
  auto bar = makeMenu();

  auto application = makeMenu();
  auto aboutSection = makeMenu({{windowMessages::menuAbout, "app.about"}});
  auto quitSection =
      makeMenu({{windowMessages::menuHide, "app.hide"}, {windowMessages::menuQuit, "app.quit"}});
  g_menu_append_section(application.get(), nullptr, G_MENU_MODEL(aboutSection.get()));
  g_menu_append_section(application.get(), nullptr, G_MENU_MODEL(quitSection.get()));
  g_menu_append_submenu(bar.get(), windowMessages::menuProduct, G_MENU_MODEL(application.get()));

  auto edit = makeMenu({{windowMessages::menuUndo, "win.undo"},
                        {windowMessages::menuCut, "win.cut"},
                        {windowMessages::menuCopy, "win.copy"},
                        {windowMessages::menuPaste, "win.paste"},
                        {windowMessages::menuSelectAll, "win.select-all"}});
  g_menu_append_submenu(bar.get(), windowMessages::menuEdit, G_MENU_MODEL(edit.get()));

  auto file = makeMenu({{windowMessages::menuPrint, "app.print"}});
  g_menu_append_submenu(bar.get(), windowMessages::menuFile, G_MENU_MODEL(file.get()));
  return bar;
}

// The edit menu's commands, the window's own actions, and the engine's commands they give the
// page.
constexpr std::pair<const char*, const char*> kEditCommands[] = {
    {"undo", WEBKIT_EDITING_COMMAND_UNDO},
    {"cut", WEBKIT_EDITING_COMMAND_CUT},
    {"copy", WEBKIT_EDITING_COMMAND_COPY},
    {"paste", WEBKIT_EDITING_COMMAND_PASTE},
    {"select-all", WEBKIT_EDITING_COMMAND_SELECT_ALL},
};

// The zoom shortcuts, on the main keyboard and the keypad; a plus typed with Shift on the key
// it shares with the equals sign counts either way.
struct ZoomCommand {
  const char* name;
  int (*next)(int percent);
  const char* accelerators[4];
};
constexpr ZoomCommand kZoomCommands[] = {
    {"zoom-in", pageZoom::larger, {"<Primary>plus", "<Primary>equal", "<Primary>KP_Add", nullptr}},
    {"zoom-out", pageZoom::smaller, {"<Primary>minus", "<Primary>KP_Subtract", nullptr, nullptr}},
    {"zoom-reset",
     [](int) { return pageZoom::kDefault; },
     {"<Primary>0", "<Primary>KP_0", nullptr, nullptr}},
};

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
// The title of a menu bar's item: the label beside its popover.
const char* itemTitle(GtkWidget* item) {
  for (GtkWidget* child = gtk_widget_get_first_child(item); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    if (GTK_IS_LABEL(child)) return gtk_label_get_text(GTK_LABEL(child));
  }
  return "";
}

void arrangeMenus(GtkWidget* widget) {
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    if (GTK_IS_POPOVER_MENU_BAR(child)) nameAccessible(child, kMenuBarName);
    if (GTK_IS_POPOVER_MENU(child)) nameMenuParts(child, itemTitle(widget));
    if (GTK_IS_POPOVER(child) && gtk_widget_get_direction(child) == GTK_TEXT_DIR_RTL) {
      gtk_widget_set_halign(child, GTK_ALIGN_END);
      GtkEventController* keys = gtk_event_controller_key_new();  // the popover takes it
      gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
      g_signal_connect(keys, "key-pressed", G_CALLBACK(onMenuKey), nullptr);
      gtk_widget_add_controller(child, keys);
    }
    arrangeMenus(child);
  }
}

// F7 would turn the toolkit's caret browsing on, which on this toolkit ends the process (an
// assertion in its text view's cursor blinking); the key is taken before the window sees it.
gboolean onWindowKey(GtkEventControllerKey*, guint key, guint, GdkModifierType, gpointer) {
  return key == GDK_KEY_F7;
}

MainWindow* windowOf(gpointer data) {
  return static_cast<MainWindow*>(data);
}

}  // namespace

MainWindow::MainWindow(GtkApplication* application, std::filesystem::path framesFile,
                       PageView& page, WindowCommands& commands)
    : application_(application),
      framesFile_(std::move(framesFile)),
      page_(page),
      commands_(commands) {
  // The window's own chrome (the menu bar) wears the desktop theme's colours, light or dark;
  // the page's backing has its fixed colour of its own.
  window_ = GTK_WINDOW(gtk_application_window_new(application_));
  g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  gtk_window_set_title(window_, windowMessages::productTitle);
  gtk_widget_add_css_class(GTK_WIDGET(window_), "zivra-main");
  gtk_widget_set_size_request(GTK_WIDGET(window_), WindowFrame::kMinWidth, WindowFrame::kMinHeight);
  const auto frame = loadWindowFrame(framesFile_, kFrameName).value_or(WindowFrame{});
  gtk_window_set_default_size(window_, frame.width, frame.height);
  if (frame.maximized) gtk_window_maximize(window_);
  zoom_ = frame.zoom;
  g_signal_connect(window_, "close-request", G_CALLBACK(onCloseRequest), this);
  GtkEventController* keys = gtk_event_controller_key_new();  // the window takes it
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  g_signal_connect(keys, "key-pressed", G_CALLBACK(onWindowKey), nullptr);
  gtk_widget_add_controller(GTK_WIDGET(window_), keys);

  const auto bar = makeMenuBar();
  gtk_application_set_menubar(application_, G_MENU_MODEL(bar.get()));
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window_), TRUE);
  // The window makes its menu bar once it is realized.
  g_signal_connect(window_, "realize",
                   G_CALLBACK(+[](GtkWidget* window, gpointer) { arrangeMenus(window); }), nullptr);
  installActions();
  installZoom();
}

MainWindow::~MainWindow() {
  mainThread_.check();
  // The actions and handlers below call this object; a window that outlives it keeps none.
  for (const auto& entry : applicationActions()) {
    g_action_map_remove_action(G_ACTION_MAP(application_), entry.name);
  }
  if (!window_) return;
  for (const auto& [name, command] : kEditCommands) {
    g_action_map_remove_action(G_ACTION_MAP(window_), name);
  }
  for (const auto& command : kZoomCommands) {
    g_action_map_remove_action(G_ACTION_MAP(window_), command.name);
  }
  g_signal_handlers_disconnect_by_data(window_, this);
  g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
}

void MainWindow::show(GtkWidget* content) {
  mainThread_.check();
  nameAccessible(content, kPageName);
  gtk_window_set_child(window_, content);
  gtk_window_present(window_);
  gtk_widget_grab_focus(content);
}

void MainWindow::present() {
  mainThread_.check();
  if (window_) gtk_window_present(window_);
}

std::span<const GActionEntry> MainWindow::applicationActions() {
  static const GActionEntry entries[] = {
      {"about",
       +[](GSimpleAction*, GVariant*, gpointer data) {
         windowOf(data)->mainThread_.check();
         windowOf(data)->commands_.about();
       },
       nullptr,
       nullptr,
       nullptr,
       {}},
      {"print",
       +[](GSimpleAction*, GVariant*, gpointer data) {
         windowOf(data)->mainThread_.check();
         windowOf(data)->page_.print();
       },
       nullptr,
       nullptr,
       nullptr,
       {}},
      {"hide",
       +[](GSimpleAction*, GVariant*, gpointer data) {
         windowOf(data)->mainThread_.check();
         if (auto* window = windowOf(data)->window_) gtk_window_minimize(window);
       },
       nullptr,
       nullptr,
       nullptr,
       {}},
      {"quit",
       +[](GSimpleAction*, GVariant*, gpointer data) {
         windowOf(data)->mainThread_.check();
         windowOf(data)->commands_.quit();
       },
       nullptr,
       nullptr,
       nullptr,
       {}},
  };
  return entries;
}

void MainWindow::installActions() {
  const auto actions = applicationActions();
  g_action_map_add_action_entries(G_ACTION_MAP(application_), actions.data(),
                                  static_cast<gint>(actions.size()), this);

  // The edit commands belong to the main window, so its shortcuts never reach into the
  // dialogs' own entries; they act on the focused content of the page.
  for (const auto& [name, command] : kEditCommands) {
    // The window's action map holds the action; this reference goes at the end of the turn.
    const GObjectPtr<GSimpleAction> action(g_simple_action_new(name, nullptr));
    g_object_set_data(G_OBJECT(action.get()), "zivra-command", const_cast<char*>(command));
    g_signal_connect(
        action.get(), "activate", G_CALLBACK(+[](GSimpleAction* self, GVariant*, gpointer data) {
          windowOf(data)->mainThread_.check();
          windowOf(data)->page_.edit(
              static_cast<const char*>(g_object_get_data(G_OBJECT(self), "zivra-command")));
        }),
        this);
    g_action_map_add_action(G_ACTION_MAP(window_), G_ACTION(action.get()));
  }

  for (const auto& [action, accelerator] : kAccelerators) {
    const char* accelerators[] = {accelerator, nullptr};
    gtk_application_set_accels_for_action(application_, action, accelerators);
  }
}

void MainWindow::installZoom() {
  for (std::size_t index = 0; index < std::size(kZoomCommands); ++index) {
    const auto& command = kZoomCommands[index];
    const GObjectPtr<GSimpleAction> action(g_simple_action_new(command.name, nullptr));
    g_object_set_data(G_OBJECT(action.get()), "zivra-zoom", GSIZE_TO_POINTER(index));
    g_signal_connect(
        action.get(), "activate", G_CALLBACK(+[](GSimpleAction* self, GVariant*, gpointer data) {
          const auto& chosen =
              kZoomCommands[GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(self), "zivra-zoom"))];
          auto* window = windowOf(data);
          window->setZoom(chosen.next(window->zoom_));
        }),
        this);
    g_action_map_add_action(G_ACTION_MAP(window_), G_ACTION(action.get()));
    const std::string detailed = std::string("win.") + command.name;
    gtk_application_set_accels_for_action(application_, detailed.c_str(), command.accelerators);
  }
  page_.setZoom(zoom_);
}

void MainWindow::setZoom(int percent) {
  mainThread_.check();
  if (percent == zoom_) return;
  zoom_ = percent;
  page_.setZoom(zoom_);
}

void MainWindow::saveFrame() {
  mainThread_.check();
  if (!window_) return;
  WindowFrame frame;
  frame.zoom = zoom_;
  frame.maximized = gtk_window_is_maximized(window_);
  if (frame.maximized) {
    // The size to come back to is the one from before maximising.
    if (auto saved = loadWindowFrame(framesFile_, kFrameName)) {
      frame.width = saved->width;
      frame.height = saved->height;
    }
  } else {
    gtk_window_get_default_size(window_, &frame.width, &frame.height);
  }
  // Losing the size is harmless: the next run starts at the default size.
  (void)saveWindowFrame(framesFile_, kFrameName, frame);
}

gboolean MainWindow::onCloseRequest(GtkWindow*, gpointer self) {
  static_cast<MainWindow*>(self)->saveFrame();
  return FALSE;
}

}  // namespace zivra::gtk
