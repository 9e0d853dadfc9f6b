#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <span>

namespace zivra::gtk {

// The commands of the main window's menus that reach beyond the window.
class WindowCommands {
 public:
  virtual ~WindowCommands() = default;
  virtual void about() = 0;
  virtual void print() = 0;
  virtual void quit() = 0;
  // One of the engine's editing commands, for the focused content of the page.
  virtual void edit(const char* command) = 0;
  // The page's own zoom, in percent: the kept one once the window is made, then each change.
  virtual void zoom(int percent) = 0;
};

// The application's one main window: its title, its size and the page's zoom kept between runs
// in the frames file, the menu bar in Hebrew, read right to left, with the commands behind its
// items and their shortcuts, and the zoom shortcuts, which have no menu items. Main thread only.
// The window itself belongs to the application and may go first; the application outlives this
// object.
class MainWindow {
 public:
  MainWindow(GtkApplication* application, std::filesystem::path framesFile,
             WindowCommands& commands);
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;
  ~MainWindow();

  // Null once GTK destroyed the window.
  GtkWindow* window() const { return window_; }
  // Makes the content the window's child, shows the window and gives the content the focus.
  void show(GtkWidget* content);
  void present();
  int zoom() const { return zoom_; }
  // Keeps the window's size and the page's zoom for the next run: the size before maximising, when
  // maximised.
  void saveFrame();

 private:
  // The application menu's commands, whose actions live on the application.
  static std::span<const GActionEntry> applicationActions();
  static gboolean onCloseRequest(GtkWindow*, gpointer self);
  void installActions();
  void installZoom();
  void setZoom(int percent);

  GtkApplication* application_;
  std::filesystem::path framesFile_;
  WindowCommands& commands_;
  GtkWindow* window_ = nullptr;  // owned by the application; cleared when it is destroyed
  int zoom_;
};

}  // namespace zivra::gtk
