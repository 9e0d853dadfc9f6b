/*
 * Drives CSV export from the page's call to the bytes on disk, with a fake host standing in for
 * the window system. A test starts an export under a call id, ends the save panel with a path or
 * with nothing, then awaits the answer recorded for that id. The order matters: the panel has to
 * be open before it is ended, and an accepted export has no answer until then. Refused payloads
 * are the exception, since they are answered with no panel at all. Files land in a temporary
 * folder, where the tests read back content, permissions and directory entries.
 */
#include "csv/csv_export.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/failure.hpp"
#include "base/files.hpp"
#include "base/serial_queue.hpp"
#include "protocol/reply.hpp"
#include "support/bridge_calls.hpp"
#include "support/fake_host.hpp"
#include "support/file_helpers.hpp"
#include "support/reply_engine.hpp"
#include "support/test_support.hpp"

namespace zivra {
namespace {

using testing::FakeHost;
using testing::modeOf;
using testing::TempDir;

// One text for every refused payload: missing content, wrong type, too many bytes and broken
// encoding are not told apart.
constexpr const char* kRejected = "קובץ הייצוא גדול מדי או אינו תקין.";
// U+FEFF in UTF-8, the byte order mark. Every exported file is expected to begin with these three
// bytes exactly once.
const std::string kMark = "\xEF\xBB\xBF";

// Member order matters here: the exporter is constructed from the host and the queue, so both are
// declared before it and destroyed after it.
class CsvExportTest : public ::testing::Test {
 protected:
  // Starts an export; true when it showed the save panel.
  bool start(const std::string& id, const json::Object& payload) {
    // The count is taken first because earlier exports in the same test may already have proposed
    // names. True therefore means that this call added exactly one panel, and did so before
    // exportCSV returned.
    const auto panels = host.proposedNames.size();
    replies.call(id, [&](Completion done) { exporter.exportCSV(payload, std::move(done)); });
    return host.proposedNames.size() == panels + 1;
  }

  // One whole export in which the user saves at `path`.
  Outcome saveAs(const std::filesystem::path& path, const json::Object& payload) {
    // Answers are looked up by id, so each export gets a new one: export-1, export-2 and so on. A
    // loop that saves repeatedly can then never pick up the previous round's answer.
    const auto id = "export-" + std::to_string(++calls);
    // A non-fatal check, because the fatal ASSERT macros cannot be used in a function that returns
    // a value.
    EXPECT_TRUE(start(id, payload));
    host.choose(path);
    return replies.await(id);
  }

  // The answer expected for a finished save. It names the path the user chose, not the name that
  // was proposed.
  static json::Value saved(const std::filesystem::path& path) {
    return json::Object{{"saved", true}, {"path", path.string()}};
  }

  TempDir folder;
  FakeHost host;
  SerialQueue io{"test.zivra.storage"};
  CsvExport exporter{host, io};
  testing::BridgeCalls replies;
  int calls = 0;
};

TEST_F(CsvExportTest, RefusesABadPayloadBeforeAnyPanel) {
  struct Case {
    const char* name;
    json::Object payload;
  };
  // Filled by push_back rather than an initializer list, whose elements would have to be copied,
  // two of them about 10 MB each.
  std::vector<Case> cases;
  cases.push_back({"no content", json::Object{{"filename", "a.csv"}}});
  cases.push_back({"content a number", json::Object{{"content", 12}}});
  cases.push_back({"content null", json::Object{{"content", nullptr}}});
  cases.push_back({"content an array", json::Object{{"content", json::Array{"a"}}}});
  cases.push_back({"one byte over", json::Object{{"content", std::string(10'000'001, 'a')}}});
  // The limit counts bytes, not characters: one "x" plus 5,000,000 letters of two bytes each is
  // 10,000,001 bytes but only 5,000,001 characters.
  cases.push_back({"hebrew one byte over", json::Object{{"content", std::string("x") + [] {
                                                           std::string text;
                                                           for (int i = 0; i < 5'000'000; ++i)
                                                             text += "\u05D0";
                                                           return text;
                                                         }()}}});
  // The byte FF cannot occur anywhere in UTF-8, so this content is refused for its encoding
  // although it is tiny.
  cases.push_back({"not UTF-8", json::Object{{"content", "a,\xFF\n"}}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(start(c.name, c.payload));
    EXPECT_EQ(replies.await(c.name), Outcome(std::unexpected(Failure(kRejected))));
  }
  // Checked once after the loop, so it covers every case: no refused payload proposed a name.
  EXPECT_TRUE(host.proposedNames.empty());
}

TEST_F(CsvExportTest, WritesTheMarkThenTheContentUnchanged) {
  std::string hebrew;
  // 5,000,000 letters of two bytes make exactly 10,000,000 bytes, the largest content accepted.
  for (int i = 0; i < 5'000'000; ++i) hebrew += "\u05D0";
  struct Case {
    const char* name;
    std::string content;
    std::string expected;
  };
  // The limit applies to the content alone, so the largest file is 10,000,003 bytes with its mark.
  // Content that already starts with a mark gets no second one, while a mark further in does not
  // count and the file still gains its own.
  const std::vector<Case> cases = {
      {"empty", "", kMark},
      {"line endings and quoting kept", "a,\"b\"\r\nג,ד\n", kMark + "a,\"b\"\r\nג,ד\n"},
      {"already marked", kMark + "a,b\n", kMark + "a,b\n"},
      {"a mark later is not a leading mark", "a" + kMark, kMark + "a" + kMark},
      {"exactly the bound", std::string(10'000'000, 'a'), kMark + std::string(10'000'000, 'a')},
      {"the bound in Hebrew letters", hebrew, kMark + hebrew},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same path serves every case, so each save after the first also replaces the file of the
    // case before.
    const auto path = folder / "out.csv";
    EXPECT_EQ(saveAs(path, json::Object{{"content", c.content}}), saved(path));
    EXPECT_EQ(files::read(path).value(), c.expected);
  }
}

TEST_F(CsvExportTest, ProposesTheLastPathComponentEndingInCsv) {
  struct Case {
    const char* name;
    json::Value filename;  // null stands for an absent member
    std::string proposed;
  };
  // A filename of the wrong type falls back to the default name instead of refusing the export,
  // unlike bad content. The ending is compared by exact case, so "report.CSV" gains a second
  // extension. Trailing separators are dropped before the last component is taken, so
  // "reports/2024/" gives "2024.csv", and a last component of ".." counts as no name.
  const std::vector<Case> cases = {
      {"absent", nullptr, "זיברה.csv"},
      {"a number", 7, "זיברה.csv"},
      {"a boolean", true, "זיברה.csv"},
      {"plain", "חיסכון.csv", "חיסכון.csv"},
      {"no extension", "report", "report.csv"},
      {"other case", "report.CSV", "report.CSV.csv"},
      {"another extension", "report.txt", "report.txt.csv"},
      {"folders in front", "/home/user/../x/report.csv", "report.csv"},
      {"a trailing separator", "reports/2024/", "2024.csv"},
      {"empty", "", "זיברה.csv"},
      {"separators only", "///", "זיברה.csv"},
      {"a parent folder", "a/..", "זיברה.csv"},
      {"only the extension", ".csv", ".csv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json::Object payload{{"content", "a"}};
    if (!c.filename.is_null()) payload["filename"] = c.filename;
    ASSERT_TRUE(start(c.name, payload));
    EXPECT_EQ(host.proposedNames.back(), c.proposed);
    // Ends this case's panel, so that none is left open when the next case starts its own.
    host.choose(std::nullopt);
    replies.await(c.name);
  }
}

TEST_F(CsvExportTest, DismissedPanelAnswersNotSaved) {
  ASSERT_TRUE(start("cancel", json::Object{{"content", "a,b"}}));
  host.choose(std::nullopt);
  EXPECT_EQ(replies.await("cancel"), json::Value(json::Object{{"saved", false}}));
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST_F(CsvExportTest, SavesUnderTheChosenNameReplacingAnyFile) {
  const auto path = folder / "renamed.txt";
  // The old file holds 26 bytes and the new one 6, so overwriting in place without truncating
  // would leave a tail that the read below would show.
  ASSERT_TRUE(files::replace(path, "old content that is longer").has_value());
  // The chosen name wins over the proposal and gains no extension: the file stays "renamed.txt".
  EXPECT_EQ(saveAs(path, json::Object{{"content", "new"}, {"filename", "x.csv"}}), saved(path));
  EXPECT_EQ(files::read(path).value(), kMark + "new");
  // Nothing but the file itself is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST_F(CsvExportTest, AnExportIsTheUsersDocumentWithTheirPermissions) {
  // The umask belongs to the whole process, so the old value is kept for the last line to put
  // back. With 022 a new file asked for as 0666 ends up as 0644, whatever the machine's own
  // setting.
  const auto old = ::umask(022);
  const auto fresh = folder / "new.csv";
  EXPECT_EQ(saveAs(fresh, json::Object{{"content", "a"}}), saved(fresh));
  EXPECT_EQ(modeOf(fresh), 0644u);

  const auto shared = folder / "shared.csv";
  ASSERT_TRUE(files::replace(shared, "old"));
  // 0640 differs from the 0644 a new file gets under this umask, so the check below can tell kept
  // permissions from newly made ones.
  std::filesystem::permissions(shared, std::filesystem::perms(0640));
  EXPECT_EQ(saveAs(shared, json::Object{{"content", "b"}}), saved(shared));
  EXPECT_EQ(modeOf(shared), 0640u);
  EXPECT_EQ(files::read(shared).value_or(""), kMark + "b");
  ::umask(old);
}

TEST_F(CsvExportTest, SavesUnderAsLongANameAsTheFileSystemTakes) {
  // 120 Hebrew letters and ".csv": 244 bytes, within the 255 a name may have. The write's
  // temporary file beside it must fit too.
  std::string name;
  for (int i = 0; i < 120; ++i) name += "\u05D0";
  name += ".csv";
  // The second name is 251 letters plus ".csv", exactly 255 bytes. A temporary name made by adding
  // a suffix to it would be too long for the file system.
  for (const auto& chosen : {name, std::string(255 - 4, 'a') + ".csv"}) {
    SCOPED_TRACE(chosen.size());
    const auto path = folder / chosen;
    EXPECT_EQ(saveAs(path, json::Object{{"content", "a,b"}}), saved(path));
    EXPECT_EQ(files::read(path).value_or(""), kMark + "a,b");
  }
  // Two names were saved, so a third entry would be a temporary file left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 2);
}

TEST_F(CsvExportTest, APathThatIsNoUtf8StillReachesThePage) {
  // The file is written where the user chose; the path the page is told shows each broken
  // sequence of the folder's name as U+FFFD, since the page can only be told text.
  const auto inner = folder / "\xFF\xD7";
  std::filesystem::create_directories(inner);
  const auto outcome = saveAs(inner / "out.csv", json::Object{{"content", "a"}});
  EXPECT_EQ(outcome, saved(folder / "\uFFFD\uFFFD" / "out.csv"));
  // The page's script engine reads the reply line as that path.
  ASSERT_TRUE(outcome);
  json::Array received;  // one reply: [id, ok, value]
  received.emplace_back(json::Array{"1", true, *outcome});
  EXPECT_EQ(testing::evaluateRepliesInNode({replyCall("1", outcome).value_or("")}), received);
  // Read through the raw bytes of the name: the replacement characters are for display only, and
  // the folder they spell does not exist.
  EXPECT_EQ(files::read(inner / "out.csv").value_or(""), kMark + "a");
}

TEST_F(CsvExportTest, WriteFailureCarriesThePlatformReason) {
  // The parent folder does not exist, so the write itself has to fail after the panel was answered
  // normally.
  const auto path = folder / "missing" / "out.csv";
  const auto outcome = saveAs(path, json::Object{{"content", "a"}});
  ASSERT_FALSE(outcome.has_value());
  const std::string prefix = "שמירת קובץ ה-CSV נכשלה: ";
  const auto& text = errorText(outcome.error());
  EXPECT_TRUE(text.starts_with(prefix)) << text;
  EXPECT_GT(text.size(), prefix.size()) << "the platform's description is missing";
  EXPECT_TRUE(outcome.error().isFailure());
  // The exporter must not create the missing folder to make the save succeed.
  EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
}

TEST_F(CsvExportTest, ExportsEachGetTheirOwnAnswer) {
  ASSERT_TRUE(start("a", json::Object{{"content", "first"}}));
  ASSERT_TRUE(start("b", json::Object{{"content", "second"}}));
  // Both panels are open at this point. The expectations below need the first choice to reach "a"
  // and the second to reach "b".
  host.choose(folder / "a.csv");
  host.choose(std::nullopt);
  EXPECT_EQ(replies.await("a"), saved(folder / "a.csv"));
  EXPECT_EQ(replies.await("b"), json::Value(json::Object{{"saved", false}}));
  EXPECT_EQ(files::read(folder / "a.csv").value(), kMark + "first");
}

TEST_F(CsvExportTest, PanelEndingAfterTheExporterIsGoneWritesNothingAndTheCallFails) {
  // Held by pointer so that it can be destroyed while its panel is still open; the host and queue
  // it was given live on in the fixture.
  auto late = std::make_unique<CsvExport>(host, io);
  replies.call("late", [&](Completion done) {
    late->exportCSV(json::Object{{"content", "a"}}, std::move(done));
  });
  late.reset();
  host.choose(folder / "late.csv");
  // The page still gets an answer, a general failure, instead of a call that never ends.
  EXPECT_EQ(replies.await("late"), Outcome(std::unexpected(Failure("הפעולה נכשלה"))));
  EXPECT_FALSE(std::filesystem::exists(folder / "late.csv"));
}

}  // namespace
}  // namespace zivra
