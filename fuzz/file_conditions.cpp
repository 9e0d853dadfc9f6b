// The application's files under every answer a disk can give: each step that touches the disk
// (looking at a file, reading it, making the temporary file, writing, flushing, renaming) is
// failed through the file layer's fault seam with an error number the input picks, the
// permissions of a folder or file included (EACCES, EPERM), which bind root as well. Only a
// missing file is no state; every other failure is an error and the state file is exactly as
// it was; a record or frames file that cannot be read is never written over; a save that
// succeeds loads back.
//
// Input: one byte per hooked step, in the order the steps come (0 or past the end: the step
// runs; otherwise an error number from the table below), after a first byte that picks the
// state's shape.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/window_frame.hpp"
#include "base/files.hpp"
#include "storage/cache_records.hpp"
#include "storage/state_file.hpp"
#include "support/fuzz_support.hpp"

using namespace zivra;
using fuzzing::check;

namespace {

constexpr int kErrors[] = {ENOENT, EACCES, EPERM,  EIO,    ELOOP,  ENOTDIR,     ENOSPC,
                           EDQUOT, EROFS,  EMFILE, ENFILE, EISDIR, ENAMETOOLONG};

struct Schedule {
  std::string_view bytes;
  std::size_t next = 0;
  // What each hooked step was answered, in order.
  std::vector<std::pair<files::Step, int>> given;
};
Schedule* schedule = nullptr;

int answer(files::Step step) {
  if (!schedule) return 0;
  int code = 0;
  if (schedule->next < schedule->bytes.size()) {
    const auto byte = static_cast<unsigned char>(schedule->bytes[schedule->next++]);
    if (byte != 0) code = kErrors[byte % std::size(kErrors)];
  }
  schedule->given.emplace_back(step, code);
  return code;
}

// Runs the operation with the schedule's faults, and tells what the steps were answered.
template <class Operation>
auto faulted(Schedule& plan, Operation operation) {
  plan.given.clear();
  schedule = &plan;
  auto result = operation();
  schedule = nullptr;
  return result;
}

bool anyFault(const Schedule& plan) {
  for (const auto& [step, code] : plan.given) {
    if (code != 0) return true;
  }
  return false;
}

bool firstLookSaidMissing(const Schedule& plan) {
  return !plan.given.empty() && plan.given.front().first == files::Step::open &&
         plan.given.front().second == ENOENT;
}

struct Harness {
  Harness() { files::setFaultHook(answer); }
  StateFile state = *StateFile::make(fuzzing::scratch() / "support");
  CacheRecords records =
      *CacheRecords::make(fuzzing::scratch() / "cache", fuzzing::scratch() / "no-seeds");
  std::filesystem::path frames = windowFramesFile(fuzzing::scratch() / "support");
  // The two states a save may write, with the text each is saved as, made once. The steps of a
  // save do not depend on the state's size (one write up to a megabyte), and a state of
  // hundreds of kilobytes, made, written, read and compared for every input, cost more than
  // all the disk steps together.
  json::Value small = json::Object{{"plans", json::Array{1, 2, 3}}};
  json::Value big = json::Object{{"big", std::string(3'000, 'x')}};
  std::string smallText = *json::writeSorted(small);
  std::string bigText = *json::writeSorted(big);
};

std::size_t entriesIn(const std::filesystem::path& folder) {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    (void)entry;
    ++count;
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static auto* harness = new Harness();
  const auto input = fuzzing::textOf(data, size);
  const std::string before = R"({"plans":[{"name":"פנסיה","rate":0.04}]})";
  const std::string record = R"({"data":{"old":true},"fetchedAt":"2001-01-01T00:00:00Z"})";
  const std::string frames =
      R"({"Other":{"height":700,"maximized":false,"width":1000,"zoom":100}})";
  fuzzing::writeFile(harness->state.path(), before);
  fuzzing::writeFile(harness->records.folder() / CacheRecords::filename("SPY"), record);
  fuzzing::writeFile(harness->frames, frames);
  Schedule plan;
  plan.bytes = input.empty() ? input : input.substr(1);
  const bool small = !input.empty() && (input[0] & 1);
  const json::Value& next = small ? harness->small : harness->big;
  const std::string& nextText = small ? harness->smallText : harness->bigText;

  const auto loaded = faulted(plan, [&] { return harness->state.load(); });
  if (loaded && loaded->empty()) {
    check(firstLookSaidMissing(plan), "only a missing file is no state");
  } else if (loaded) {
    check(!anyFault(plan), "a state read through a fault is no state read");
    check(fuzzing::sameJson(json::Value(*loaded), *json::parse(before)),
          "a state loaded is the file's");
  } else {
    check(anyFault(plan) && !firstLookSaidMissing(plan), "a load fails only by a fault");
    check(!loaded.error().errorDescription.empty(), "a failed load is told");
  }

  const auto saved = faulted(plan, [&] { return harness->state.save(next.get_object()); });
  const auto after = fuzzing::readFile(harness->state.path());
  if (saved) {
    check(after == nextText, "a save that succeeds is on disk");
    const auto again = harness->state.load();
    check(again && fuzzing::sameJson(json::Value(*again), next), "a saved state loads back");
  } else {
    check(anyFault(plan), "a save fails only by a fault");
    check(after == before, "a failed save leaves the state file as it was");
  }
  check(entriesIn(harness->state.folder()) == 2, "nothing is left beside the state file",
        std::to_string(entriesIn(harness->state.folder())));

  // A record that cannot be looked at is not replaced; the caller still gets the record.
  const auto written = faulted(plan, [&] {
    return harness->records.writeRecord("SPY", json::Object{{"new", true}}, iso8601::TimePoint{});
  });
  check(!written.text.empty(), "a record is handed back whatever the disk said");
  const auto recordAfter =
      fuzzing::readFile(harness->records.folder() / CacheRecords::filename("SPY"));
  const bool lookFailed = !plan.given.empty() && plan.given.front().first == files::Step::open &&
                          plan.given.front().second != 0 && plan.given.front().second != ENOENT;
  if (lookFailed) check(recordAfter == record, "a record out of reach is not written over");
  check(recordAfter == record || recordAfter == written.text, "a record is old or new, whole");

  const auto frameSaved = faulted(
      plan, [&] { return saveWindowFrame(harness->frames, "ZivraMainWindow", WindowFrame{}); });
  const auto framesAfter = fuzzing::readFile(harness->frames);
  if (!frameSaved) check(framesAfter == frames, "frames that could not be saved are as they were");
  // A disk that says the file is missing makes it missing for the save too.
  if (frameSaved && !firstLookSaidMissing(plan)) {
    check(framesAfter.find("\"Other\"") != std::string::npos, "a frame save keeps the others");
  }
  return 0;
}
