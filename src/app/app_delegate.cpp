#include "app/app_delegate.hpp"

#include <functional>
#include <system_error>

#include "app/announcement.hpp"
#include "app/smoke_test.hpp"
#include "assistant/claude_client.hpp"
#include "assistant/key_dialog.hpp"
#include "base/clock.hpp"
#include "base/constants.hpp"
#include "base/failure.hpp"
#include "base/main_queue.hpp"
#include "base/messages.hpp"
#include "base/url.hpp"
#include "csv/csv_export.hpp"
#include "csv/csv_import.hpp"
#include "data/market_history.hpp"
#include "data/price_index.hpp"
#include "protocol/bridge_script.hpp"
#include "protocol/reply.hpp"

namespace zivra {
namespace {

constexpr const char* kCannotOpen = messages::cannotOpen;
constexpr const char* kMissingFiles = messages::missingFiles;
constexpr const char* kLoadFailed = messages::loadFailed;

// The first document's bridge, keeping the saved state as `loadState` would answer it now.
std::string bridgeKeepingState(const StateFile& file, const std::filesystem::path& page) {
  auto state = file.load();
  const auto kept = replyArguments("", state ? Outcome(json::Value(std::move(*state)))
                                             : Outcome(std::unexpected(std::move(state.error()))));
  return bridgeScriptKeeping(kept, fileURL(page));
}

}  // namespace

std::shared_ptr<AppDelegate> AppDelegate::make(Shell& shell, Keychain& keychain,
                                               std::unique_ptr<net::Session> session,
                                               Options options) {
  return std::shared_ptr<AppDelegate>(
      new AppDelegate(shell, keychain, std::move(session), std::move(options)));
}

AppDelegate::AppDelegate(Shell& shell, Keychain& keychain, std::unique_ptr<net::Session> session,
                         Options options)
    : shell_(shell),
      options_(std::move(options)),
      io_(std::make_unique<SerialQueue>(options_.settings.appID + ".storage")),
      keys_(keychain, options_.settings.appID),
      session_(std::move(session)) {}

AppDelegate::~AppDelegate() {
  // The dispatcher's owners go first; then the network stops, so nothing more reaches the
  // storage queue; then the queue finishes the file work already posted, while the storage
  // and the clients it may use still exist.
  dispatcher_.reset();
  session_.reset();
  io_.reset();
}

void AppDelegate::launch() {
  mainThread_.check();
  std::error_code error;
  if (options_.resources.empty() || !std::filesystem::is_directory(options_.resources, error)) {
    return fail(kMissingFiles);
  }
  const auto web = options_.resources / "web";
  if (!std::filesystem::is_regular_file(web / "index.html", error)) return fail(kMissingFiles);

  auto storage = makeStorage(web, options_.settings.appID, options_.dataHome, options_.cacheHome);
  if (!storage) return fail(errorText(storage.error()));
  storage_.emplace(std::move(*storage));

  dispatcher_ = std::make_unique<Dispatcher>(storage_->root, makeActions(), weak_from_this());

  // The root is the resolved folder, so the page's address is the one the boundary test
  // compares against.
  const auto& root = storage_->root.folder();
  // The saved state goes with the page's first document: read, and its bridge written, on the
  // storage queue while the web process starts, the page has it at its first script instead of
  // after its first layout, which held back a message's answer. No save can come before the
  // page exists.
  io_->post([weak = weak_from_this(), &file = storage_->state, page = root / "index.html"] {
    auto script = bridgeKeepingState(file, page);
    mainQueue::post([weak, script = std::move(script)]() mutable {
      if (auto self = weak.lock()) self->shell_.keepFirstBridge(std::move(script));
    });
  });
  shell_.openMainWindow(root / "index.html", root);

  if (options_.smokeTest) {
    mainQueue::postAfter(smoke::kWatchdog, [weak = weak_from_this()] {
      smoke::writeTimeout();
      if (auto self = weak.lock()) self->shell_.exitNow(smoke::kTimeoutStatus);
    });
  }
}

ActionTable AppDelegate::makeActions() {
  using std::bind_front;
  const StateFile& state = storage_->state;
  ActionTable actions;
  actions.emplace("loadState", bind_front(loadState, std::cref(state), std::ref(*io_)));
  actions.emplace("saveState", bind_front(saveState, std::cref(state), std::ref(*io_)));
  actions.emplace("keyStatus", bind_front(keyStatus, std::ref(keys_)));
  actions.emplace("removeKey", bind_front(removeKey, std::ref(keys_)));
  keyDialog_ = std::make_unique<KeyDialog>(shell_, keys_, options_.settings);
  actions.emplace("configureKey", bind_front(&KeyDialog::configureKey, keyDialog_.get()));
  csvExport_ = std::make_unique<CsvExport>(shell_, *io_);
  actions.emplace("exportCSV", bind_front(&CsvExport::exportCSV, csvExport_.get()));
  csvImport_ = std::make_unique<CsvImport>(shell_, *io_);
  actions.emplace("importCSV", bind_front(&CsvImport::importCSV, csvImport_.get()));
  if (session_) {
    claude_ = std::make_unique<ClaudeClient>(keys_, *session_, options_.settings);
    actions.emplace("models", bind_front(&ClaudeClient::models, claude_.get()));
    actions.emplace("chat", bind_front(&ClaudeClient::chat, claude_.get()));
    const CacheRecords& records = storage_->cache;
    market_ =
        std::make_unique<MarketHistory>(records, *io_, *session_, systemClock(), options_.settings);
    actions.emplace("history", bind_front(&MarketHistory::history, market_.get()));
    priceIndex_ =
        std::make_unique<PriceIndex>(records, *io_, *session_, systemClock(), options_.settings);
    actions.emplace("cpi", bind_front(&PriceIndex::cpi, priceIndex_.get()));
  } else {
    // Without a session the network actions are not supported; a symbol off the list is
    // still refused as such first, as the history client refuses it.
    actions.emplace("history", [](const json::Object& payload, Completion done) {
      done(std::unexpected(
          Failure(marketSymbol(payload) ? messages::unsupported : messages::badSymbol)));
    });
  }
  actions.emplace("print", bind_front(&AppDelegate::print, this));
  actions.emplace("openURL", bind_front(openURL, std::ref(shell_)));
  actions.emplace("announce", bind_front(announce, std::ref(shell_)));
  if (options_.smokeTest) {
    actions.emplace("smokeReport", bind_front(smoke::reportAction, std::ref(shell_)));
  }
  return actions;
}

void AppDelegate::print(const json::Object&, Completion done) {
  shell_.printPage();
  done(json::Value(json::Object{{"ok", true}}));
}

void AppDelegate::reopen() {
  mainThread_.check();
  shell_.presentWindow();
}

void AppDelegate::receive(const ScriptMessage& message) {
  mainThread_.check();
  if (dispatcher_) dispatcher_->receive(message);
}

bool AppDelegate::decideNavigation(const NavigationRequest& request) {
  mainThread_.check();
  if (!storage_) return false;
  auto decision = zivra::decideNavigation(storage_->root, request);
  if (decision.openInBrowser) shell_.openInBrowser(decision.openInBrowser->text);
  return decision.allow;
}

void AppDelegate::newWindowRequested(const std::optional<std::string>& url) {
  mainThread_.check();
  if (auto link = newWindowLink(url)) shell_.openInBrowser(link->text);
}

void AppDelegate::provisionalLoadFailed(bool cancelled) {
  mainThread_.check();
  if (cancelled) return;
  fail(kLoadFailed);
}

void AppDelegate::loadFinished() {
  mainThread_.check();
  recovering_ = false;
  if (!options_.smokeTest) return;
  mainQueue::postAfter(smoke::kScriptDelay, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->shell_.evaluateScript(std::string(smoke::script()));
  });
}

void AppDelegate::webProcessTerminated() {
  mainThread_.check();
  // The page keeps its state in the state file, so a reload brings the user back. A process
  // that dies again before the page finished loading would only die in a loop.
  if (recovering_) return fail(kLoadFailed);
  recovering_ = true;
  shell_.reloadPage();
}

void AppDelegate::reply(const std::string& id, const Outcome& outcome) {
  mainThread_.check();
  if (auto call = replyCall(id, outcome)) shell_.evaluateScript(*call);
}

void AppDelegate::replyWithText(const std::string& id, const JsonText& value) {
  mainThread_.check();
  shell_.evaluateScript(replyCallWithText(id, value.text));
}

void AppDelegate::fail(std::string informative) {
  // One alert at a time: a second failure while the first is up changes nothing, since the
  // run ends when it is dismissed.
  if (failing_) return;
  failing_ = true;
  shell_.showAlert(kCannotOpen, std::move(informative), [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->shell_.terminate();
  });
}

}  // namespace zivra
