#pragma once

#include <cstddef>
#include <filesystem>

#include "base/error.hpp"
#include "base/json.hpp"
#include "base/limits.hpp"
#include "protocol/completion.hpp"

namespace zivra {

class SerialQueue;

// The page's saved state: one JSON object in "state.json" of the support folder. `load` and
// `save` run only on the storage queue, which orders them.
class StateFile {
 public:
  static constexpr std::size_t kMaxStateBytes = limits::kMaxStateBytes;

  // Makes the support folder (mode 0700) when it is missing; an existing one keeps its mode.
  // Temporary files that killed saves left in it are removed.
  [[nodiscard]] static Result<StateFile> make(const std::filesystem::path& support);

  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path path() const { return folder_ / "state.json"; }

  // The stored state; an empty object while there is no file. Any other trouble reaching the
  // file is an error, and so is a file larger or deeper than a save writes.
  [[nodiscard]] Result<json::Object> load() const;
  // Replaces the file with the state, sorted and compact, owner-only. A file that is a
  // symbolic link has its target replaced instead.
  [[nodiscard]] Status save(const json::Object& state) const;

 private:
  explicit StateFile(std::filesystem::path folder) : folder_(std::move(folder)) {}

  std::filesystem::path folder_;
};

// The `loadState` action: the stored state, through the storage queue.
void loadState(const StateFile& file, SerialQueue& io, const json::Object& payload,
               Completion done);

// The `saveState` action: the payload's "state" object is stored and {"ok": true} answered.
// A payload without a state object is refused at once.
void saveState(const StateFile& file, SerialQueue& io, const json::Object& payload,
               Completion done);

}  // namespace zivra
