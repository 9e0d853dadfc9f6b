#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/navigation_policy.hpp"
#include "app/page_events.hpp"
#include "app/shell.hpp"
#include "assistant/key_store.hpp"
#include "base/keychain.hpp"
#include "base/serial_queue.hpp"
#include "base/settings.hpp"
#include "base/thread_checker.hpp"
#include "bridge/dispatcher.hpp"
#include "net/session.hpp"
#include "protocol/completion.hpp"
#include "storage/storage.hpp"

namespace zivra {

class KeyDialog;
class CsvExport;
class CsvImport;
class ClaudeClient;
class MarketHistory;
class PriceIndex;

// The one object of the windowed run. It owns the storage, the storage queue, the network
// session, the key store, the dispatcher and the owners of the routed actions, and it takes
// the window system's callbacks: launch, reopen, and the page's events (bridge messages,
// navigation decisions, loads). It talks to the window system only through the
// shell. Lives in a shared pointer so that completions hold it weakly; main thread only.
class AppDelegate final : public ReplyTarget,
                          public PageEvents,
                          public std::enable_shared_from_this<AppDelegate> {
 public:
  struct Options {
    bool smokeTest = false;
    std::filesystem::path resources;  // the application's resource folder
    std::filesystem::path dataHome;   // where the support folder is made
    std::filesystem::path cacheHome;  // where the cache folder is made
    Settings settings;
  };

  // Makes the storage queue at once; the session is the one shared network session (none
  // leaves the network actions unanswered as unsupported).
  static std::shared_ptr<AppDelegate> make(Shell& shell, Keychain& keychain,
                                           std::unique_ptr<net::Session> session, Options options);
  AppDelegate(const AppDelegate&) = delete;
  AppDelegate& operator=(const AppDelegate&) = delete;
  ~AppDelegate() override;

  // The launch: resources, the interface file, the storage, the window with its page, and in
  // the smoke-test mode the watchdog. A failure shows the alert and then terminates.
  void launch();
  // A second launch or reopen: the same window comes to the front.
  void reopen();

  // The page's events.
  void receive(const ScriptMessage& message) override;
  // Whether the navigation may proceed; a followed https link goes to the browser instead.
  bool decideNavigation(const NavigationRequest& request) override;
  void newWindowRequested(const std::optional<std::string>& url) override;
  // A load of the page failed before content arrived; `cancelled` for a load given up for a
  // newer one, which is not an error.
  void provisionalLoadFailed(bool cancelled) override;
  void loadFinished() override;
  // The page's web process ended unexpectedly.
  void webProcessTerminated() override;

  void reply(const std::string& id, const Outcome& outcome) override;
  void replyWithText(const std::string& id, const JsonText& value) override;

  // Present once launch made it.
  const Storage* storage() const { return storage_ ? &*storage_ : nullptr; }
  SerialQueue& io() { return *io_; }
  KeyStore& keys() { return keys_; }

 private:
  AppDelegate(Shell& shell, Keychain& keychain, std::unique_ptr<net::Session> session,
              Options options);

  // The owner of every action the page may call, wired to what each serves.
  ActionTable makeActions();
  // The `print` action: the print dialog for the page; {"ok": true}.
  void print(const json::Object& payload, Completion done);
  // Shows the alert once and ends the run when it is dismissed.
  void fail(std::string informative);

  Shell& shell_;
  Options options_;
  std::optional<Storage> storage_;
  std::unique_ptr<SerialQueue> io_;
  KeyStore keys_;
  std::unique_ptr<net::Session> session_;
  std::unique_ptr<KeyDialog> keyDialog_;
  std::unique_ptr<CsvExport> csvExport_;
  std::unique_ptr<CsvImport> csvImport_;
  std::unique_ptr<ClaudeClient> claude_;
  std::unique_ptr<MarketHistory> market_;
  std::unique_ptr<PriceIndex> priceIndex_;
  std::unique_ptr<Dispatcher> dispatcher_;
  bool failing_ = false;
  // Set by a reload after the web process died, cleared by the next finished load.
  bool recovering_ = false;
  ThreadChecker mainThread_;
};

}  // namespace zivra
