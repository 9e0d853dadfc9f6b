#include "app/app_delegate.hpp"

#include <system_error>

#include "app/smoke_test.hpp"
#include "assistant/claude_client.hpp"
#include "assistant/key_dialog.hpp"
#include "bridge/reply.hpp"
#include "csv/csv_export.hpp"
#include "csv/csv_import.hpp"
#include "data/market_history.hpp"
#include "data/price_index.hpp"
#include "platform/constants.hpp"
#include "platform/failure.hpp"
#include "platform/main_queue.hpp"

namespace zivra {
namespace {

constexpr const char* kCannotOpen = "לא ניתן לפתוח את זיברה";
constexpr const char* kMissingFiles = "קובצי הממשק חסרים בחבילת היישום.";
constexpr const char* kLoadFailed = "טעינת הממשק המקומי נכשלה.";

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
      io_(std::make_unique<SerialQueue>(appID() + ".storage")),
      keys_(keychain, appID()),
      session_(std::move(session)) {}

AppDelegate::~AppDelegate() {
  // The dispatcher's owners go first; then the network stops, so nothing more reaches the
  // storage queue; then the queue finishes the file work already posted, while the store and
  // the clients it may use still exist.
  dispatcher_.reset();
  session_.reset();
  io_.reset();
}

void AppDelegate::launch() {
  std::error_code error;
  if (options_.resources.empty() || !std::filesystem::is_directory(options_.resources, error)) {
    return fail(kMissingFiles);
  }
  const auto web = options_.resources / "web";
  if (!std::filesystem::is_regular_file(web / "index.html", error)) return fail(kMissingFiles);

  auto store = Store::make(web, appID(), options_.dataHome, options_.cacheHome);
  if (!store) return fail(errorText(store.error()));
  store_.emplace(std::move(*store));

  dispatcher_ = std::make_unique<Dispatcher>(*store_, *io_, keys_, makeOwners(), weak_from_this());

  // The store's root is the resolved folder, so the page's address is the one the boundary
  // test compares against.
  shell_.openMainWindow(store_->root() / "index.html", store_->root());

  if (options_.smokeTest) {
    mainQueue::postAfter(smoke::kWatchdog, [weak = weak_from_this()] {
      smoke::writeTimeout();
      if (auto self = weak.lock()) self->shell_.exitNow(smoke::kTimeoutStatus);
    });
  }
}

ActionOwners AppDelegate::makeOwners() {
  ActionOwners owners;
  keyDialog_ = std::make_unique<KeyDialog>(shell_, keys_, options_.settings);
  owners.configureKey = [dialog = keyDialog_.get()](Completion done) {
    dialog->configureKey(std::move(done));
  };
  csvExport_ = std::make_unique<CsvExport>(shell_, *io_);
  owners.exportCSV = [csv = csvExport_.get()](const json::Object& payload, Completion& done) {
    return csv->exportCSV(payload, done);
  };
  csvImport_ = std::make_unique<CsvImport>(shell_, *io_);
  owners.importCSV = [csv = csvImport_.get()](Completion done) { csv->importCSV(std::move(done)); };
  if (session_) {
    claude_ = std::make_unique<ClaudeClient>(keys_, *session_, options_.settings);
    owners.anthropic = [claude = claude_.get()](std::string path, std::optional<json::Object> body,
                                                Done& done) {
      return claude->anthropic(std::move(path), std::move(body), done);
    };
    owners.chat = [claude = claude_.get()](const json::Object& payload, Completion& done) {
      return claude->chat(payload, done);
    };
    market_ = std::make_unique<MarketHistory>(*store_, *io_, *session_, options_.settings);
    owners.history = [market = market_.get()](std::string symbol, bool refresh, Completion done) {
      market->history(std::move(symbol), refresh, std::move(done));
    };
    priceIndex_ = std::make_unique<PriceIndex>(*store_, *io_, *session_, options_.settings);
    owners.cpi = [index = priceIndex_.get()](bool refresh, Completion done) {
      index->cpi(refresh, std::move(done));
    };
  }
  owners.printDocument = [this] { printDocument(); };
  owners.openInBrowser = [this](const URL& url) { shell_.openInBrowser(url.text); };
  if (options_.smokeTest) {
    owners.smokeReport = [this](const json::Value& report) { smoke::report(report, shell_); };
  }
  return owners;
}

void AppDelegate::reopen() {
  shell_.presentWindow();
}

void AppDelegate::about() {
  shell_.showAbout();
}

void AppDelegate::printDocument() {
  shell_.printPage();
}

void AppDelegate::receive(const ScriptMessage& message) {
  if (dispatcher_) dispatcher_->receive(message);
}

bool AppDelegate::decideNavigation(const NavigationRequest& request) {
  if (!store_) return false;
  auto decision = zivra::decideNavigation(*store_, request);
  if (decision.openInBrowser) shell_.openInBrowser(decision.openInBrowser->text);
  return decision.allow;
}

void AppDelegate::newWindowRequested(const std::optional<std::string>& url) {
  if (auto link = newWindowLink(url)) shell_.openInBrowser(link->text);
}

void AppDelegate::provisionalLoadFailed(bool cancelled) {
  if (cancelled) return;
  fail(kLoadFailed);
}

void AppDelegate::loadFinished() {
  recovering_ = false;
  if (!options_.smokeTest) return;
  mainQueue::postAfter(smoke::kScriptDelay, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->shell_.evaluateScript(std::string(smoke::script()));
  });
}

void AppDelegate::webProcessTerminated() {
  // The page keeps its state in the state file, so a reload brings the user back. A process
  // that dies again before the page finished loading would only die in a loop.
  if (recovering_) return fail(kLoadFailed);
  recovering_ = true;
  shell_.reloadPage();
}

void AppDelegate::reply(const std::string& id, const Outcome& outcome) {
  if (auto call = replyCall(id, outcome)) shell_.evaluateScript(*call);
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
