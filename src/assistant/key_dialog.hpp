#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/settings.hpp"
#include "base/thread_checker.hpp"
#include "protocol/completion.hpp"

namespace zivra {

class KeySheetPresenter;
class KeyStore;

// The "configureKey" flow: a modal sheet on the main window in which the user types the
// Claude API key, so the key goes from the keyboard to the keyring and never through the
// page. The page learns only the "configured" flag. At most one sheet is open at a time.
// Runs on the main thread.
class KeyDialog {
 public:
  KeyDialog(KeySheetPresenter& sheets, KeyStore& keys, const Settings& settings);
  KeyDialog(const KeyDialog&) = delete;
  KeyDialog& operator=(const KeyDialog&) = delete;

  // Shows the sheet and returns; `done` is settled when the sheet ends, or at once when a
  // sheet is already open. The payload is not read.
  void configureKey(const json::Object& payload, Completion done);

  // True from the moment a sheet is set up until its response has been handled.
  bool keyDialogOpen() const { return keyDialogOpen_; }

 private:
  void handle(std::optional<std::string> entered, Completion done);

  KeySheetPresenter& sheets_;
  KeyStore& keys_;
  std::string prefix_;
  bool keyDialogOpen_ = false;
  // Sheet callbacks hold this weakly, so a sheet that outlives the flow does nothing.
  std::shared_ptr<KeyDialog*> guard_ = std::make_shared<KeyDialog*>(this);
  ThreadChecker mainThread_;
};

// Whether a trimmed key has the form of a Claude API key: the prefix (exact case), 20 to 512
// user-perceived characters, and no White_Space character anywhere.
bool isWellFormedKey(std::string_view key, std::string_view prefix);

}  // namespace zivra
