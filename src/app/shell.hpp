#pragma once

#include <filesystem>
#include <string>

#include "app/host.hpp"

namespace zivra {

// What the launch and the page's life need of the window system beyond `Host`: the one main
// window with its web view, brought back on reopen, and the page reloaded after its web
// process died. Called on the main thread.
class Shell : public Host {
 public:
  // Builds the web view with the bridge, the main window with its menu bar, presents the
  // window and loads the page, letting it read only the files of `folder`.
  virtual void openMainWindow(const std::filesystem::path& page,
                              const std::filesystem::path& folder) = 0;
  // Gives the page's first document this bridge script (`bridgeScriptKeeping`), which holds
  // the saved state read while the web process started. Too late for that document (it
  // began), it does nothing, and the page asks for the state as always.
  virtual void keepFirstBridge(std::string script) = 0;
  // Brings the main window to the front, when there is one.
  virtual void presentWindow() = 0;
  virtual void reloadPage() = 0;
  // Ends the process at once with the status, without the normal termination.
  virtual void exitNow(int status) = 0;
};

}  // namespace zivra
