#pragma once

#include <filesystem>
#include <memory>

#include "base/json.hpp"
#include "base/thread_checker.hpp"
#include "protocol/completion.hpp"

namespace zivra {

class FilePanels;
class SerialQueue;

// The "importCSV" action: one file the user picks, of at most 10,000,000 bytes, read whole as
// strict UTF-8 or, when its bytes are not UTF-8, as the Windows Hebrew code page (Windows-1255)
// if every byte is one of its characters; handed to the page with every U+FEFF removed and its
// bare name. The panel runs on the main thread, the reading on the file queue.
class CsvImport {
 public:
  CsvImport(FilePanels& panels, SerialQueue& io);
  CsvImport(const CsvImport&) = delete;
  CsvImport& operator=(const CsvImport&) = delete;

  // Shows the open panel and returns. `done` gets {"content": ..., "filename": ...} (with
  // "encoding": "windows-1255" when the code page was read),
  // {"cancelled": true} when the panel was dismissed, or the reason the file was refused.
  // The payload is not read.
  void importCSV(const json::Object& payload, Completion done);

 private:
  FilePanels& panels_;
  SerialQueue& io_;
  std::shared_ptr<CsvImport*> guard_ = std::make_shared<CsvImport*>(this);
  ThreadChecker mainThread_;
};

namespace csv {

// The import's answer for the file at the path: the checks on its size attribute come before
// any byte is read. Blocking; runs on the file queue.
Outcome importFile(const std::filesystem::path& path);

}  // namespace csv

}  // namespace zivra
