#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.hpp"
#include "platform/iso8601.hpp"
#include "platform/json.hpp"

namespace zivra {

// The one owner of the application's files: the support folder with the state file, the
// cache folder with one record per fetched source, and the root, the web page's folder, which
// bounds where pages and bridge messages are accepted from. Immutable once made; `load`,
// `save`, `cached` and `writeRecord` run only on the storage queue, which orders them.
class Store {
 public:
  static constexpr std::size_t kMaxStateBytes = 4'000'000;

  // Resolves the root and makes the support and cache folders (mode 0700) below the given
  // per-user data and cache homes.
  [[nodiscard]] static Result<Store> make(const std::filesystem::path& root, const std::string& appID,
                            const std::filesystem::path& dataHome,
                            const std::filesystem::path& cacheHome);
  // The same below this user's XDG folders.
  [[nodiscard]] static Result<Store> make(const std::filesystem::path& root);

  const std::filesystem::path& support() const { return support_; }
  const std::filesystem::path& cache() const { return cache_; }
  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path stateFile() const { return support_ / "state.json"; }

  // Whether the location (a URL text) is a file inside the root. Never fails; any thread.
  bool contains(std::string_view location) const;
  // The same for a file path.
  bool containsPath(const std::filesystem::path& path) const;

  [[nodiscard]] Result<json::Object> load() const;
  [[nodiscard]] Status save(const json::Object& state) const;

  // The file name of a source: every code point outside [A-Za-z0-9_-] becomes one "_",
  // then ".json".
  static std::string filename(std::string_view source);

  // The first usable record of the source: the cache file, then the seed file in the root's
  // "history" folder. Problems with a file only move the lookup on.
  std::optional<json::Object> cached(std::string_view source) const;

  // Stores {"data": document, "fetchedAt": now} as the source's cache file, ignoring any
  // storage problem, and hands the record back.
  json::Object writeRecord(std::string_view source, const json::Object& document,
                           iso8601::TimePoint now = std::chrono::system_clock::now()) const;

 private:
  // Whether a resolved path is a file inside the root.
  bool containsResolved(const std::optional<std::string>& candidate) const;

  Store(std::filesystem::path support, std::filesystem::path cache, std::filesystem::path root)
      : support_(std::move(support)), cache_(std::move(cache)), root_(std::move(root)) {}

  std::filesystem::path support_;
  std::filesystem::path cache_;
  std::filesystem::path root_;
};

// A record's fetch time, read in two steps, or nothing.
std::optional<iso8601::TimePoint> fetchTime(const json::Object& record);

// Fresh: a usable fetch time no later than now and less than 86,400 seconds ago.
bool isFresh(const json::Object& record, iso8601::TimePoint now);

}  // namespace zivra
