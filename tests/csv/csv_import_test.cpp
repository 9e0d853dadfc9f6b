#include "csv/csv_import.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/failure.hpp"
#include "base/files.hpp"
#include "base/serial_queue.hpp"
#include "base/text.hpp"
#include "protocol/reply.hpp"
#include "support/bridge_calls.hpp"
#include "support/fake_host.hpp"
#include "support/reply_engine.hpp"
#include "support/test_support.hpp"

namespace zivra {
namespace {

using testing::FakeHost;
using testing::TempDir;

constexpr const char* kTooLarge = "קובץ הייבוא גדול מדי (עד 10 MB).";
constexpr const char* kNotUtf8 = "הקובץ חייב להיות CSV בקידוד UTF-8.";
const std::string kMark = "\xEF\xBB\xBF";

json::Value imported(std::string content, std::string filename) {
  return json::Object{{"content", std::move(content)}, {"filename", std::move(filename)}};
}

json::Value fromCodePage(std::string content, std::string filename) {
  return json::Object{{"encoding", "windows-1255"},
                      {"content", std::move(content)},
                      {"filename", std::move(filename)}};
}

// The bytes a Hebrew spreadsheet on Windows writes for the text, made by ICU's own encoder;
// a character the code page lacks stops the test instead of becoming a question mark.
std::string windows1255(const std::string& utf8) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open("windows-1255", &status);
  EXPECT_TRUE(U_SUCCESS(status));
  ucnv_setFromUCallBack(converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  const auto units = icu::UnicodeString::fromUTF8(utf8);
  std::string bytes(static_cast<std::size_t>(units.length()) + 1, '\0');
  const int32_t length =
      ucnv_fromUChars(converter, bytes.data(), static_cast<int32_t>(bytes.size()),
                      units.getBuffer(), units.length(), &status);
  ucnv_close(converter);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  bytes.resize(static_cast<std::size_t>(length));
  return bytes;
}

Outcome failure(const char* message) {
  return std::unexpected(Failure(message));
}

class CsvImportTest : public ::testing::Test {
 protected:
  std::filesystem::path write(const std::string& name, const std::string& bytes) {
    const auto path = folder / name;
    EXPECT_TRUE(files::replace(path, bytes).has_value());
    return path;
  }

  // One whole import in which the user picks `path`.
  Outcome pick(const std::filesystem::path& path) {
    const auto id = "import-" + std::to_string(++calls);
    replies.call(id, [&](Completion done) { importer.importCSV({}, std::move(done)); });
    host.choose(path);
    return replies.await(id);
  }

  TempDir folder;
  FakeHost host;
  SerialQueue io{"test.zivra.storage"};
  CsvImport importer{host, io};
  testing::BridgeCalls replies;
  int calls = 0;
};

TEST_F(CsvImportTest, ReadsStrictUtf8WithoutAnyByteOrderMark) {
  struct Case {
    const char* name;
    std::string bytes;
    Outcome expected;
  };
  const std::vector<Case> cases = {
      {"empty", "", imported("", "data.csv")},
      {"only a mark", kMark, imported("", "data.csv")},
      {"a leading mark", kMark + "a,b\r\n", imported("a,b\r\n", "data.csv")},
      {"marks in the middle and at the end", "a" + kMark + "b,ג" + kMark + kMark + "\n" + kMark,
       imported("ab,ג\n", "data.csv")},
      {"exactly the bound", std::string(10'000'000, 'a'),
       imported(std::string(10'000'000, 'a'), "data.csv")},
      {"one byte over", std::string(10'000'001, 'a'), failure(kTooLarge)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pick(write("data.csv", c.bytes)), c.expected);
  }
}

TEST_F(CsvImportTest, BytesThatAreNoUtf8AreReadAsTheHebrewCodePageOrRefused) {
  // What a Hebrew spreadsheet's plain CSV holds: Hebrew headers, the shekel sign, a
  // right-to-left mark before a date, an accounting negative, semicolons.
  const std::string sheet =
      "חודש;הפקדה (₪);יתרה\r\n\u200F31/01/24;1,500;(500)\r\n29/2/24;₪ 1,500;500-\r\n";
  const std::string encoded = windows1255(sheet);
  ASSERT_FALSE(text::isValidUtf8(encoded));
  struct Case {
    const char* name;
    std::string bytes;
    Outcome expected;
  };
  const std::vector<Case> cases = {
      {"a spreadsheet's file", encoded, fromCodePage(sheet, "data.csv")},
      {"a lone Hebrew letter after valid UTF-8 bytes", "\xD7\xA0,\xF9",
       fromCodePage("\u05F3\u00A0,ש", "data.csv")},
      // A byte the code page leaves undefined: no reading fits, and nothing is guessed.
      {"UTF-8 Hebrew with a stray byte", "שם,סכום\n\xFF,1\n", failure(kNotUtf8)},
      {"the code page's text with an undefined byte", encoded + "\xD9", failure(kNotUtf8)},
      {"a control byte of the upper half the code page lacks", "a,\x8A\n", failure(kNotUtf8)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pick(write("data.csv", c.bytes)), c.expected);
  }
}

TEST_F(CsvImportTest, AnswersTheBareNameAsTheFileSystemSpellsIt) {
  std::filesystem::create_directories(folder / "שנה" / "ינואר");
  const auto path = write("שנה/ינואר/נתוני חודש.CSV", "x");
  EXPECT_EQ(pick(path), imported("x", "נתוני חודש.CSV"));
}

TEST_F(CsvImportTest, ANameThatIsNoUtf8StillReachesThePage) {
  // A Linux file name may hold any bytes; the page can only be told text, so each broken
  // sequence is shown as U+FFFD rather than leaving the call without an answer.
  const auto path = write("\xFF\xFEנתונים\xD7.csv", "a,b");
  const auto outcome = pick(path);
  EXPECT_EQ(outcome, imported("a,b", "\uFFFD\uFFFDנתונים\uFFFD.csv"));
  // The page's script engine reads the reply lines as those names.
  ASSERT_TRUE(outcome);

  // So does the platform's error that names such a file.
  const auto gone = pick(folder / "\xFFgone.csv");
  ASSERT_FALSE(gone.has_value());
  EXPECT_NE(errorText(gone.error()).find("\uFFFDgone.csv"), std::string::npos)
      << errorText(gone.error());
  EXPECT_EQ(testing::evaluateRepliesInNode(
                {replyCall("1", outcome).value_or(""), replyCall("2", gone).value_or("")}),
            json::Array({json::Array({"1", true, *outcome}),
                         json::Array({"2", false, errorText(gone.error())})}));
}

TEST_F(CsvImportTest, DismissedPanelAnswersCancelled) {
  replies.call("cancel", [&](Completion done) { importer.importCSV({}, std::move(done)); });
  EXPECT_EQ(host.openPanels, 1);
  host.choose(std::nullopt);
  EXPECT_EQ(replies.await("cancel"), json::Value(json::Object{{"cancelled", true}}));
}

TEST_F(CsvImportTest, AVanishedFileGivesThePlatformError) {
  const auto outcome = pick(folder / "gone.csv");
  ASSERT_FALSE(outcome.has_value());
  EXPECT_FALSE(outcome.error().isFailure());
  EXPECT_NE(errorText(outcome.error()).find("gone.csv"), std::string::npos)
      << errorText(outcome.error());
}

TEST_F(CsvImportTest, SizeIsJudgedBeforeAnyByteIsRead) {
  // A sparse file far larger than memory would allow reading: only the size may be looked at.
  const auto huge = folder / "huge.csv";
  ASSERT_TRUE(files::replace(huge, "").has_value());
  ASSERT_EQ(::truncate(huge.c_str(), 8LL << 30), 0);
  EXPECT_EQ(pick(huge), failure(kTooLarge));

  // A pipe has no size to judge by and would block a reader: refused without reading.
  const auto pipe = folder / "pipe.csv";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(pick(pipe), failure(kTooLarge));

  // A folder is not a file either.
  EXPECT_EQ(pick(folder.path()), failure(kTooLarge));
}

TEST_F(CsvImportTest, PanelEndingAfterTheImporterIsGoneReadsNothingAndTheCallFails) {
  auto late = std::make_unique<CsvImport>(host, io);
  replies.call("late", [&](Completion done) { late->importCSV({}, std::move(done)); });
  late.reset();
  host.choose(write("late.csv", "a"));
  EXPECT_EQ(replies.await("late"), failure("הפעולה נכשלה"));
}

}  // namespace
}  // namespace zivra
