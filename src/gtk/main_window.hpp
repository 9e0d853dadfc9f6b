#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <span>

#include "base/thread_checker.hpp"

namespace zivra::gtk {

class PageView;

// The commands of the main window's menus that reach beyond the window and its page.
class WindowCommands {
 public:
  virtual ~WindowCommands() = default;
  virtual void about() = 0;
  virtual void quit() = 0;
};

// The application's one main window: its title, its size and the page's zoom kept between runs
// in the frames file, the menu bar in Hebrew, read right to left, with the commands behind its
// items and their shortcuts, and the zoom shortcuts, which have no menu items. Printing, the
// edit commands and the zoom act on the page's view directly. Main thread only, which its methods
// and callbacks check.
// The window itself belongs to the application and may go first; the application outlives this
// object.
class MainWindow {
 public:
  // The page's view outlives the window object.
  MainWindow(GtkApplication* application, std::filesystem::path framesFile, PageView& page,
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
  PageView& page_;
  WindowCommands& commands_;
  GtkWindow* window_ = nullptr;  // owned by the application; cleared when it is destroyed
  int zoom_;
  ThreadChecker mainThread_;
};

}  // namespace zivra::gtk
