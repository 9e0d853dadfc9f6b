// Fails every disk step of a save in turn, and saves where the disk itself refuses, and checks
// that each save is answered with a clear error and leaves the old file as it was, byte for
// byte. Three kinds of save: the state file, a cache record (whose failures are never told),
// and a CSV export over an existing file.
//
// Steps are failed through the durable-file code's fault hook, the Nth step of a save for
// every N until a save runs through. The disk's own refusals: a full small tmpfs and a
// read-only one (both need root, for a private mount; without root the full disk is skipped
// and the read-only folder is a folder without write permission), and a folder or a pipe
// where the file should be, which must not hang.
//
//   fault_loop      prints FIGURE lines; exit 0 when every case passed

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/files.hpp"
#include "base/serial_queue.hpp"
#include "csv/csv_export.hpp"
#include "csv/file_panels.hpp"
#include "linux/linux_platform.hpp"
#include "protocol/completion.hpp"
#include "storage/cache_records.hpp"
#include "storage/state_file.hpp"
#include "support/bridge_calls.hpp"
#include "support/test_support.hpp"

namespace zivra {
namespace {

namespace fs = std::filesystem;

std::atomic<int> failAt{0};
std::atomic<int> stepsSeen{0};
std::atomic<bool> armed{false};

// The error a failing step meets: a full disk while writing, an input/output error else.
int hook(files::Step step) {
  if (!armed.load() || ++stepsSeen != failAt.load()) return 0;
  return step == files::Step::write || step == files::Step::createTemporary ? ENOSPC : EIO;
}

// An answer that breaks the rules of answers (one per call, on the main thread, never from
// inside the intake) is a failed check of the run.
std::atomic<int> breaches{0};

testing::BridgeCalls::Breach countBreach() {
  return [](const std::string& what) {
    std::fprintf(stderr, "FAIL %s\n", what.c_str());
    ++breaches;
  };
}

// The answer to `id`, or nothing when none came within ten seconds (a hang).
std::optional<Outcome> await(testing::BridgeCalls& calls, const std::string& id) {
  if (!testing::runMainLoopUntil([&] { return calls.answered(id); }, std::chrono::seconds(10))) {
    return std::nullopt;
  }
  return calls.answer(id);
}

// The save panel, answered at once with the path the test chose.
class ChosenPath final : public FilePanels {
 public:
  void beginSavePanel(const std::string&,
                      MoveOnlyFunction<void(std::optional<fs::path>)> done) override {
    done(path);
  }
  void beginOpenPanel(MoveOnlyFunction<void(std::optional<fs::path>)> done) override {
    done(std::nullopt);
  }
  fs::path path;
};

struct Tally {
  int faults = 0, intact = 0, clear = 0, told = 0, failed = 0;
  int skipped = 0;
};

std::size_t temporaries(const fs::path& folder) {
  std::size_t count = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (files::isTemporaryName(entry.path().filename().native())) ++count;
  }
  return count;
}

// What an existing file is, for the comparison after the failed save.
struct Snapshot {
  fs::file_type type = fs::file_type::not_found;
  std::string bytes;
  unsigned mode = 0;
};

Snapshot snapshot(const fs::path& path) {
  Snapshot taken;
  std::error_code ec;
  taken.type = fs::symlink_status(path, ec).type();
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) taken.mode = info.st_mode & 07777;
  if (taken.type == fs::file_type::regular) taken.bytes = files::read(path).value_or("<unread>");
  return taken;
}

bool same(const Snapshot& a, const Snapshot& b) {
  return a.type == b.type && a.bytes == b.bytes && a.mode == b.mode;
}

// One kind of save: it writes to `target` and answers; `reason` must appear in the answer.
struct Saver {
  const char* name;
  fs::path target;
  // Runs one save of new content; the answer, or nothing when it hung.
  std::function<std::optional<Outcome>()> save;
  bool tellsErrors;
};

class Harness {
 public:
  Harness() { files::setFaultHook(hook); }
  ~Harness() { files::setFaultHook(nullptr); }

  // Judges one save that must fail: answered, with an error that names the file and, when
  // known, the reason; the file as it was; no temporary left.
  void expectFailure(const Saver& saver, const char* row, const char* reason) {
    const auto before = snapshot(saver.target);
    const auto answer = saver.save();
    ++tally.faults;
    const auto after = snapshot(saver.target);
    const bool intact = same(before, after) && temporaries(saver.target.parent_path()) == 0;
    if (intact) {
      ++tally.intact;
    } else {
      complain(saver, row, "the old file changed or a temporary file stayed");
    }
    if (!answer) return complain(saver, row, "no answer: the save hung");
    if (!saver.tellsErrors) return;
    ++tally.told;
    const auto name = saver.target.filename().string();
    const bool clear =
        !answer->has_value() && answer->error().errorDescription.find(name) != std::string::npos &&
        (!reason || answer->error().errorDescription.find(reason) != std::string::npos);
    if (clear) {
      ++tally.clear;
    } else {
      complain(saver, row,
               answer->has_value()
                   ? "answered as a success"
                   : ("unclear error: " + answer->error().errorDescription).c_str());
    }
  }

  // Every step of the save fails in turn, until a save passes with no step failed.
  void everyStep(const Saver& saver) {
    for (int n = 1;; ++n) {
      failAt = n;
      stepsSeen = 0;
      const auto before = snapshot(saver.target);
      armed = true;
      const auto answer = saver.save();
      armed = false;
      if (stepsSeen < n) {
        // No step was failed: the save ran through, and must have succeeded.
        if (!answer || (saver.tellsErrors && !answer->has_value())) {
          complain(saver, "no step failed", "the save did not succeed");
        }
        std::fprintf(stderr, "%s: %d steps, each failed in turn\n", saver.name, n - 1);
        return;
      }
      // Judged as one failing save; the file before it is the one to find.
      ++tally.faults;
      const auto after = snapshot(saver.target);
      if (same(before, after) && temporaries(saver.target.parent_path()) == 0) {
        ++tally.intact;
      } else {
        complain(saver, "step failed", "the old file changed or a temporary file stayed");
      }
      if (!answer) {
        complain(saver, "step failed", "no answer");
        continue;
      }
      if (!saver.tellsErrors) continue;
      ++tally.told;
      const auto text = answer->has_value() ? std::string() : answer->error().errorDescription;
      if (!text.empty() && text.find(saver.target.filename().string()) != std::string::npos &&
          (text.find(std::strerror(ENOSPC)) != std::string::npos ||
           text.find(std::strerror(EIO)) != std::string::npos)) {
        ++tally.clear;
      } else {
        complain(saver, "step failed", ("unclear answer: " + text).c_str());
      }
    }
  }

  void skip(const char* row, const char* why) {
    std::fprintf(stderr, "skipped: %s (%s)\n", row, why);
    ++tally.skipped;
  }

  Tally tally;

 private:
  void complain(const Saver& saver, const char* row, const char* what) {
    std::fprintf(stderr, "FAULT %s, %s: %s\n", saver.name, row, what);
    ++tally.failed;
  }
};

// The three kinds of save, over files in `folder`.
struct Savers {
  explicit Savers(const fs::path& folder)
      : state(StateFile::make(folder).value()),
        records(CacheRecords::make(folder, folder / "no seeds").value()) {
    panels.path = folder / "export.csv";
  }

  Saver stateSaver() {
    return {"state file", state.path(),
            [this] {
              const auto id = std::to_string(++sent);
              calls.call(id, [this](Completion done) {
                saveState(state, io, {{"state", json::Object{{"v", std::string(2'500'000, 'n')}}}},
                          std::move(done));
              });
              return await(calls, id);
            },
            true};
  }
  Saver recordSaver() {
    return {"cache record", records.folder() / CacheRecords::filename("SPY"),
            [this]() -> std::optional<Outcome> {
              (void)records.writeRecord("SPY", json::Object{{"v", std::string(2'500'000, 'n')}},
                                        std::chrono::system_clock::now());
              return Outcome(json::Value(nullptr));
            },
            false};
  }
  Saver exportSaver() {
    return {"CSV export", panels.path,
            [this] {
              const auto id = std::to_string(++sent);
              calls.call(id, [this](Completion done) {
                exporter.exportCSV({{"content", std::string(2'500'000, 'n')}}, std::move(done));
              });
              return await(calls, id);
            },
            true};
  }

  // The old files every row starts from.
  void writeOld() {
    (void)state.save(json::Object{{"v", std::string(1'200'000, 'o')}});
    (void)records.writeRecord("SPY", json::Object{{"v", "old"}}, std::chrono::system_clock::now());
    (void)files::replace(panels.path, "old,csv\n", files::Access::userDocument);
    ::chmod(panels.path.c_str(), 0640);
  }

  StateFile state;
  CacheRecords records;
  ChosenPath panels;
  SerialQueue io{"com.example.zivra.faults.storage"};
  CsvExport exporter{panels, io};
  testing::BridgeCalls calls{countBreach()};
  int sent = 0;
};

bool privateMounts() {
  if (::geteuid() != 0) return false;
  return ::unshare(CLONE_NEWNS) == 0 &&
         ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

bool mountTmpfs(const fs::path& at, const char* size) {
  fs::create_directories(at);
  const std::string options = std::string("size=") + size + ",mode=0700";
  return ::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

void fillUp(const fs::path& folder) {
  // What is left of the disk after the old files: less than one new file needs.
  std::string block(64 * 1024, 'f');
  const int fd = ::open((folder / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  ::close(fd);
  ::unlink((folder / "filler").c_str());
  // Given back in part: room for a small file, none for a large one.
  const int again = ::open((folder / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  std::string most(1024 * 1024, 'f');
  (void)!::write(again, most.data(), most.size());
  ::close(again);
}

int run(bool mounts) {
  Harness harness;
  testing::TempDir dir;

  {  // Every step of every save fails in turn.
    Savers savers(dir / "steps");
    savers.writeOld();
    for (auto saver : {savers.stateSaver(), savers.recordSaver(), savers.exportSaver()}) {
      harness.everyStep(saver);
      savers.writeOld();
    }
  }

  {  // A folder and a pipe where the file should be: an error at once, never a hang.
    Savers savers(dir / "kinds");
    for (auto saver : {savers.stateSaver(), savers.recordSaver(), savers.exportSaver()}) {
      fs::create_directories(saver.target / "inside");
      harness.expectFailure(saver, "a folder in the file's place", nullptr);
      fs::remove_all(saver.target);
      ::mkfifo(saver.target.c_str(), 0600);
      harness.expectFailure(saver, "a pipe in the file's place", nullptr);
      fs::remove(saver.target);
    }
    ::mkfifo(savers.state.path().c_str(), 0600);
    ++harness.tally.faults;
    if (!savers.state.load()) ++harness.tally.intact, ++harness.tally.told, ++harness.tally.clear;
  }

  if (mounts) {  // A full disk.
    const auto disk = dir / "full";
    if (mountTmpfs(disk, "4m")) {
      Savers savers(disk);
      savers.writeOld();
      fillUp(disk);
      for (auto saver : {savers.stateSaver(), savers.exportSaver()}) {
        harness.expectFailure(saver, "a full disk", std::strerror(ENOSPC));
      }
      harness.expectFailure(savers.recordSaver(), "a full disk", nullptr);
      ::umount2(disk.c_str(), MNT_DETACH);
    } else {
      harness.skip("a full disk", "tmpfs could not be mounted");
    }
  } else {
    harness.skip("a full disk", "needs root for a private tmpfs");
  }

  {  // A folder that may not be written.
    const auto folder = dir / "read-only";
    fs::create_directories(folder);
    const bool mounted = mounts && mountTmpfs(folder, "16m");
    Savers savers(folder);
    savers.writeOld();
    bool readOnly = false;
    if (mounted) {
      readOnly = ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    } else if (::geteuid() != 0) {
      readOnly = ::chmod(folder.c_str(), 0500) == 0;
    }
    if (readOnly) {
      const char* reason = mounted ? std::strerror(EROFS) : std::strerror(EACCES);
      for (auto saver : {savers.stateSaver(), savers.exportSaver()}) {
        harness.expectFailure(saver, "a read-only folder", reason);
      }
      harness.expectFailure(savers.recordSaver(), "a read-only folder", nullptr);
    } else {
      harness.skip("a read-only folder", "root ignores folder permissions and no mount was made");
    }
    if (mounted) ::umount2(folder.c_str(), MNT_DETACH);
    ::chmod(folder.c_str(), 0700);
  }

  const auto& t = harness.tally;
  const auto figure = [](const char* name, int value) {
    std::printf("FIGURE\tfaults\t%s\t%d\n", name, value);
  };
  figure("faults injected", t.faults);
  figure("old files intact", t.intact);
  figure("errors told", t.told);
  figure("errors clear", t.clear);
  figure("rows skipped", t.skipped);
  figure("failed checks", t.failed + breaches.load());
  return t.failed == 0 && breaches.load() == 0 && t.intact == t.faults && t.clear == t.told ? 0 : 1;
}

}  // namespace
}  // namespace zivra

int main() {
  zivra::installLinuxPlatform();
  // Before any thread starts: the private mounts go with the process.
  const bool mounts = zivra::privateMounts();
  return zivra::run(mounts);
}
