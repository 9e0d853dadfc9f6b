#pragma once

#include <memory>
#include <string>

#include "base/error.hpp"
#include "base/json.hpp"
#include "base/limits.hpp"
#include "base/thread_checker.hpp"
#include "protocol/completion.hpp"

namespace zivra {

class FilePanels;
class SerialQueue;

// The "exportCSV" action: the page's CSV text saved where the user chooses, as UTF-8 with a
// byte-order mark and otherwise unchanged. The panel runs on the main thread, the write on
// the file queue.
class CsvExport {
 public:
  CsvExport(FilePanels& panels, SerialQueue& io);
  CsvExport(const CsvExport&) = delete;
  CsvExport& operator=(const CsvExport&) = delete;

  // Refuses a bad payload at once through `done`; otherwise shows the save panel and returns.
  // `done` then gets {"saved": true, "path": ...}, {"saved": false} when the panel was
  // dismissed, or the write failure.
  void exportCSV(const json::Object& payload, Completion done);

 private:
  FilePanels& panels_;
  SerialQueue& io_;
  std::shared_ptr<CsvExport*> guard_ = std::make_shared<CsvExport*>(this);
  ThreadChecker mainThread_;
};

namespace csv {

// The largest CSV text, in UTF-8 bytes, that is exported or imported.
inline constexpr std::size_t maximumBytes = 10'000'000;
// An export's largest content, each byte written as six in the message, fits a bridge message.
static_assert(6 * maximumBytes < limits::kMaxMessageBytes);

// The name the save panel proposes for the payload's "filename": its last path component,
// with ".csv" appended unless it already ends so (exact case); "זיברה.csv" when the member
// is absent, not a string, or names no file.
std::string proposedName(const json::Object& payload);

// The bytes of the exported file: a byte-order mark, then the content, unless the content
// already begins with one.
std::string exportedBytes(std::string_view content);

}  // namespace csv

}  // namespace zivra
