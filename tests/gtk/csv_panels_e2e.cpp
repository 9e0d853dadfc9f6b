#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "desktop.hpp"
#include "linux/glib_handles.hpp"

namespace zivra::testing {
namespace {

constexpr const char* kSavePanel = "^ייצוא תוצאות החיסכון$";
constexpr const char* kOpenPanel = "^ייבוא נתוני חודש מקובץ CSV$";
const std::string kMark = "\xEF\xBB\xBF";
// The name the save panel proposes when the page names no file.
constexpr const char* kDefaultName = "זיברה.csv";

// The steps of the page: every answer is recorded; an import's text only by its length and
// ends, so the saved state stays small.
constexpr const char* kRecorders = R"JS(
  const exported = async (step, payload) => record({ step, ...(await call("exportCSV", payload)) });
  const imported = async (step) => {
    const r = await call("importCSV");
    if (!r.ok || typeof r.value.content !== "string") return record({ step, ...r });
    const text = r.value.content;
    return record({ step, ok: true, members: Object.keys(r.value).sort(), filename: r.value.filename,
                    length: text.length, head: text.slice(0, 8), tail: text.slice(-8) });
  };
)JS";

constexpr const char* kSteps = R"JS(
  const big = "a".repeat(9999999) + "z";
  await exported("proposed name", { content: "שם,סכום\r\nא,1\n", filename: "תיקייה/תוצאות" });
  await exported("the bound", { content: big });
  await exported("one byte over", { content: big + "a" });
  await exported("the bound in Hebrew", { content: "א".repeat(5000000) });
  await exported("already marked", { content: "\uFEFFa,b\n" });
  await exported("dismissed", { content: "x" });
  await imported("import the bound");
  await imported("import one byte over");
  await imported("import invalid UTF-8");
  await imported("import only a mark");
  await imported("import marks inside");
  await imported("import dismissed");
)JS";

class CsvPanelsEndToEnd : public ::testing::Test {
 protected:
  // Waits for the panel, shown, and gives it the keyboard; returns it.
  std::string panel(const char* name) {
    auto window = desktop.waitForWindow(name);
    EXPECT_TRUE(window) << "the panel never appeared: " << name;
    if (!window) return {};
    desktop.focus(*window);
    return *window;
  }

  // The focused entry's whole text, read by selecting it: the selection is the primary one.
  std::string entryText() {
    desktop.key("ctrl+a");
    return desktop.selection();
  }

  // Waits until the focused entry holds `text`. A paste lands when the clipboard's owner has
  // answered, after the keys that follow it, and the location entry may put a completion of
  // its own after the text: once the text is in, such a tail is taken away, key by key.
  void expectEntry(const std::string& text) {
    std::string held;
    const bool ready = desktop.waitUntil([&] {
      held = entryText();
      if (held.size() > text.size() && held.starts_with(text)) {
        desktop.key("End");
        const std::string tail = held.substr(text.size());
        for (std::size_t i = 0; i < tail.size(); ++i) {
          if ((static_cast<unsigned char>(tail[i]) & 0xC0) != 0x80) desktop.key("BackSpace");
        }
        held = entryText();
      }
      return held == text;
    });
    EXPECT_TRUE(ready) << "the panel's entry never held \"" << text << "\"; it holds \"" << held
                       << "\"";
  }

  // The save panel's name entry holds the proposed name when it opens.
  // The panel goes once it has taken its answer.
  void expectGone(const std::string& window) {
    const bool gone = desktop.waitUntil([&] {
      std::string shown;
      desktop.run({"xdotool", "search", "--onlyvisible", "--name", "."}, &shown);
      return shown.find(window + "\n") == std::string::npos;
    });
    EXPECT_TRUE(gone) << "the panel stayed after Return; its entry holds \"" << entryText() << "\"";
  }

  void saveAs(const std::filesystem::path& path, const std::string& proposed = kDefaultName) {
    const auto shown = panel(kSavePanel);
    if (shown.empty()) return;
    expectEntry(proposed);
    desktop.type(path.string());
    expectEntry(path.string());
    desktop.key("Return");
    expectGone(shown);
  }

  // The location entry completes what is typed from the folders it has read, and a folder
  // read late (GTK 4.18) puts its completion after the typed text, keystroke by keystroke: the
  // path is pasted whole, and a completion after it is taken away before Return.
  void open(const std::filesystem::path& path) {
    const auto shown = panel(kOpenPanel);
    if (shown.empty()) return;
    // A "/" typed anywhere in the panel opens its location entry with it: once the entry holds
    // it (selected, so the paste replaces it), the entry is there to take the paste.
    desktop.type("/");
    expectEntry("/");
    desktop.paste(path.string());
    expectEntry(path.string());
    desktop.key("Return");
    expectGone(shown);
  }

  void dismissSave() {
    if (panel(kSavePanel).empty()) return;
    expectEntry(kDefaultName);
    desktop.key("Escape");
  }

  void dismissOpen() {
    if (panel(kOpenPanel).empty()) return;
    desktop.key("Escape");
  }

  json::Object step(const std::string& name) {
    json::Object found;
    desktop.waitForState([&](const json::Object& state) {
      for (const auto& e : recorded(state)) {
        if (e.at("step") == name.c_str()) {
          found = e.get_object();
          return true;
        }
      }
      return false;
    });
    EXPECT_FALSE(found.empty()) << "the page never recorded " << name;
    return found;
  }

  json::Object saved(const std::filesystem::path& path) {
    return json::Object{{"saved", true}, {"path", path.string()}};
  }

  Desktop desktop;
};

TEST_F(CsvPanelsEndToEnd, ExportAndImportThroughTheFileChooser) {
  const auto files = desktop.files();
  const std::string bound = std::string(9'999'999, 'a') + "z";
  ASSERT_TRUE(files::replace(files / "bound.csv", bound));
  ASSERT_TRUE(files::replace(files / "over.csv", bound + "a"));
  ASSERT_TRUE(files::replace(files / "invalid.csv", "שם,סכום\n\xFF,1\n"));
  ASSERT_TRUE(files::replace(files / "mark.csv", kMark));
  ASSERT_TRUE(files::replace(files / "middle.csv", kMark + "a," + kMark + "b\n" + kMark));
  desktop.launch(stepsPage(std::string(kRecorders) + kSteps));

  // The proposed name, accepted as it stands in the folder the panel opens in.
  if (auto shown = panel(kSavePanel); !shown.empty()) {
    // The application's own chooser, without a portal to ask.
    EXPECT_EQ(desktop.windowProcess(shown), desktop.app().pid());
    expectEntry("תוצאות.csv");
    desktop.key("Return");
  }
  auto proposed = step("proposed name");
  EXPECT_EQ(proposed["ok"], true);
  EXPECT_EQ(proposed["value"], saved(files / "תוצאות.csv"));
  EXPECT_EQ(files::read(files / "תוצאות.csv").value_or(""), kMark + "שם,סכום\r\nא,1\n");

  saveAs(files / "exact.csv");
  EXPECT_EQ(step("the bound")["value"], saved(files / "exact.csv"));
  EXPECT_EQ(files::read(files / "exact.csv").value_or(""), kMark + bound);

  // Refused before any panel: the next panel is already the next step's.
  auto over = step("one byte over");
  EXPECT_EQ(over["ok"], false);
  EXPECT_EQ(over["error"], "קובץ הייצוא גדול מדי או אינו תקין.");

  saveAs(files / "hebrew.txt");
  EXPECT_EQ(step("the bound in Hebrew")["value"], saved(files / "hebrew.txt"));
  std::string hebrew;
  for (int i = 0; i < 5'000'000; ++i) hebrew += "א";
  EXPECT_EQ(files::read(files / "hebrew.txt").value_or(""), kMark + hebrew);

  saveAs(files / "marked.csv");
  EXPECT_EQ(step("already marked")["value"], saved(files / "marked.csv"));
  EXPECT_EQ(files::read(files / "marked.csv").value_or(""), kMark + "a,b\n");

  dismissSave();
  EXPECT_EQ(step("dismissed")["value"], json::Value(json::Object{{"saved", false}}));

  open(files / "bound.csv");
  auto read = step("import the bound");
  EXPECT_EQ(read["ok"], true);
  EXPECT_EQ(read["members"], (json::Array{"content", "filename"}));
  EXPECT_EQ(read["filename"], "bound.csv");
  EXPECT_EQ(read["length"], 10'000'000);
  EXPECT_EQ(read["tail"], "aaaaaaaz");

  open(files / "over.csv");
  EXPECT_EQ(step("import one byte over")["error"], "קובץ הייבוא גדול מדי (עד 10 MB).");

  open(files / "invalid.csv");
  EXPECT_EQ(step("import invalid UTF-8")["error"], "הקובץ חייב להיות CSV בקידוד UTF-8.");

  open(files / "mark.csv");
  auto mark = step("import only a mark");
  EXPECT_EQ(mark["filename"], "mark.csv");
  EXPECT_EQ(mark["length"], 0);

  open(files / "middle.csv");
  auto middle = step("import marks inside");
  EXPECT_EQ(middle["head"], "a,b\n");
  EXPECT_EQ(middle["length"], 4);

  dismissOpen();
  EXPECT_EQ(step("import dismissed")["value"], json::Value(json::Object{{"cancelled", true}}));
}

// What the portal answered a request, as the session bus carried it.
struct PortalAnswer {
  std::string request;
  unsigned response = 0;
  std::vector<std::string> uris;
};

// The portal's answers so far, read from dbus-monitor's lines (the answer goes to the asking
// program alone, so only a monitor of the whole bus sees it): each Response on a request
// object, its code and the texts of its "uris".
std::vector<PortalAnswer> portalAnswers(const std::filesystem::path& log) {
  static const std::regex response(
      R"(^signal .* path=(/org/freedesktop/portal/desktop/request/[^;]+); )"
      R"(interface=org\.freedesktop\.portal\.Request; member=Response$)");
  static const std::regex code(R"(^\s*uint32 (\d+)$)");
  static const std::regex text(R"~(^\s*string "(.*)"$)~");
  std::vector<PortalAnswer> found;
  std::istringstream lines(files::read(log).value_or(""));
  bool inside = false;
  bool inUris = false;
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (std::regex_match(line, match, response)) {
      found.push_back(PortalAnswer{match[1], 0, {}});
      inside = true;
      inUris = false;
    } else if (line.rfind("signal ", 0) == 0 || line.rfind("method ", 0) == 0) {
      inside = false;
    } else if (!inside) {
      continue;
    } else if (std::regex_match(line, match, code)) {
      found.back().response = static_cast<unsigned>(std::stoul(match[1]));
    } else if (std::regex_match(line, match, text)) {
      if (inUris) {
        found.back().uris.push_back(match[1]);
      } else {
        inUris = match[1] == "uris";
      }
    } else if (line.find(')') != std::string::npos) {
      inUris = false;  // the end of a dictionary entry
    }
  }
  return found;
}

std::string fileUri(const std::filesystem::path& path) {
  GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  return uri ? uri.get() : "";
}

// Where the desktop portal runs, the panels are its dialogs: the portal's own process shows
// them for the window, asked with the proposed name and the folder, and the application takes
// the one local file of a chosen answer and nothing from a cancelled or closed one.
TEST_F(CsvPanelsEndToEnd, ExportAndImportThroughTheDesktopPortal) {
  const auto files = desktop.files();
  ASSERT_TRUE(files::replace(files / "in.csv", "שם,סכום\nא,1\n"));
  auto portal = desktop.startPortal();
  const pid_t dialogs = portal.at(1).pid();
  const auto log = desktop.root() / "portal.log";
  Child monitor = desktop.start({"sh", "-c",
                                 "exec stdbuf -oL dbus-monitor --session "
                                 "\"type='signal',interface='org.freedesktop.portal.Request'\" > " +
                                     log.string()});
  // Watching once the bus has made it a monitor, when its own name goes.
  ASSERT_TRUE(desktop.waitForFile(log, "member=NameLost")) << "dbus-monitor never started";
  desktop.launch(stepsPage(kRecorders + std::string(R"JS(
    await exported("proposed name", { content: "a,b\n", filename: "דוח" });
    await exported("dismissed", { content: "x" });
    await imported("import");
    await imported("import dismissed");
  )JS")));
  auto answers = [&](std::size_t count) {
    std::vector<PortalAnswer> found;
    desktop.waitUntil([&] { return (found = portalAnswers(log)).size() >= count; });
    EXPECT_GE(found.size(), count) << "the portal gave fewer answers than asked";
    return found;
  };
  const std::regex ours(R"(^/org/freedesktop/portal/desktop/request/\d+_\d+/zivra\d+$)");

  // The save dialog is the portal's, for the application's window, with the proposed name in
  // the folder the application runs in.
  auto shown = panel(kSavePanel);
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(desktop.windowProcess(shown), dialogs) << "the save dialog is not the portal's";
  EXPECT_EQ(desktop.transientFor(shown), desktop.windowOf(desktop.app().pid()))
      << "the portal's dialog does not belong to the application's window";
  expectEntry("דוח.csv");
  desktop.key("Return");
  auto proposed = step("proposed name");
  EXPECT_EQ(proposed["value"], saved(files / "דוח.csv"));
  EXPECT_EQ(files::read(files / "דוח.csv").value_or(""), kMark + "a,b\n");
  auto first = answers(1);
  ASSERT_GE(first.size(), 1u);
  EXPECT_TRUE(std::regex_match(first[0].request, ours)) << first[0].request;
  EXPECT_EQ(first[0].response, 0u);
  EXPECT_EQ(first[0].uris, std::vector<std::string>{fileUri(files / "דוח.csv")});

  // Cancelled with the dialog's button (its mnemonic): the portal answers 1 and nothing is
  // written.
  if (auto dismissed = panel(kSavePanel); !dismissed.empty()) {
    EXPECT_EQ(desktop.windowProcess(dismissed), dialogs);
    expectEntry(kDefaultName);
    desktop.key("alt+c");
  }
  EXPECT_EQ(step("dismissed")["value"], json::Value(json::Object{{"saved", false}}));
  EXPECT_FALSE(std::filesystem::exists(files / kDefaultName));
  auto second = answers(2);
  ASSERT_GE(second.size(), 2u);
  EXPECT_EQ(second[1].response, 1u);
  EXPECT_NE(second[1].request, second[0].request);

  if (auto opened = panel(kOpenPanel); !opened.empty()) {
    EXPECT_EQ(desktop.windowProcess(opened), dialogs) << "the open dialog is not the portal's";
    desktop.key("ctrl+l");
    desktop.paste((files / "in.csv").string());
    expectEntry((files / "in.csv").string());
    desktop.key("Return");
  }
  auto read = step("import");
  EXPECT_EQ(read["ok"], true);
  EXPECT_EQ(read["filename"], "in.csv");
  EXPECT_EQ(read["head"], "שם,סכום\n");
  EXPECT_EQ(read["length"], 12);
  auto third = answers(3);
  ASSERT_GE(third.size(), 3u);
  EXPECT_EQ(third[2].response, 0u);
  EXPECT_EQ(third[2].uris, std::vector<std::string>{fileUri(files / "in.csv")});

  // Closed with Escape, the dialog ends otherwise (2): nothing is read either.
  if (auto opened = panel(kOpenPanel); !opened.empty()) desktop.key("Escape");
  EXPECT_EQ(step("import dismissed")["value"], json::Value(json::Object{{"cancelled", true}}));
  auto fourth = answers(4);
  ASSERT_GE(fourth.size(), 4u);
  EXPECT_EQ(fourth[3].response, 2u);
  for (const auto& answer : fourth) {
    EXPECT_TRUE(std::regex_match(answer.request, ours)) << answer.request;
  }
}

}  // namespace
}  // namespace zivra::testing
