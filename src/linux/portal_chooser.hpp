#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/move_only_function.hpp"

namespace zivra::portal {

using Chosen = std::optional<std::filesystem::path>;

// One file asked of the desktop portal's file chooser: a save proposing a name in a folder,
// or an open of one file.
struct ChooserRequest {
  bool save = false;
  std::string title;
  // The parent window as the portal knows it ("x11:<xid>"), or empty where none is known.
  std::string parentWindow;
  std::string currentName;
  std::optional<std::filesystem::path> currentFolder;
};

// The portal's response codes: the user chose, the user cancelled, or the dialog ended
// otherwise.
inline constexpr std::uint32_t kChosen = 0;
inline constexpr std::uint32_t kCancelled = 1;

// The options of OpenFile or SaveFile (a{sv}), floating: the token names the request, and a
// folder goes as the NUL-terminated bytes of its path.
GVariant* chooserOptions(const ChooserRequest& request, const std::string& token);

// The request object the portal makes for a call from `uniqueName` with `token`, where a
// client subscribes to its Response before it asks.
std::string requestPath(const char* uniqueName, const std::string& token);

// The one local file of a Response: only a chosen answer with a single file:// URI that names
// a local path gives one.
Chosen chosenFile(std::uint32_t response, GVariant* results);

// How a question to the portal ended: not asked (no portal with a file chooser has the name
// now, or it refused the request, so no dialog was shown), or answered with the chosen file or
// nothing.
struct Outcome {
  bool asked = false;
  Chosen chosen;
};

// Asks the portal on `bus` when its name has an owner now (nothing is started for it) that
// offers the file chooser; `done` runs once, on the thread-default main context.
void ask(GDBusConnection* bus, ChooserRequest request, MoveOnlyFunction<void(Outcome)> done);

}  // namespace zivra::portal
