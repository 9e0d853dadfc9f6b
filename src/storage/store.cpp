#include "storage/store.hpp"

#include <glib.h>

#include "bridge/failure.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "platform/settings.hpp"
#include "platform/url.hpp"

namespace zivra {
namespace {

constexpr unsigned kFolderMode = 0700;
constexpr unsigned kStateMode = 0600;

// Symbolic links resolved as far as the path exists, then "." and ".." removed and no
// trailing separator.
std::optional<std::filesystem::path> resolved(const std::filesystem::path& path) {
  std::error_code ec;
  auto result = std::filesystem::weakly_canonical(path, ec);
  if (ec) return std::nullopt;
  auto text = result.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return std::filesystem::path(text);
}

}  // namespace

Result<Store> Store::make(const std::filesystem::path& root, const std::string& appID,
                          const std::filesystem::path& dataHome,
                          const std::filesystem::path& cacheHome) {
  auto resolvedRoot = resolved(std::filesystem::absolute(root));
  if (!resolvedRoot) {
    return std::unexpected(files::systemError("Could not open the folder", root, ENOENT));
  }
  Store store(dataHome / appID, cacheHome / appID, std::move(*resolvedRoot));
  if (auto made = files::createFolders(store.support_, kFolderMode); !made) {
    return std::unexpected(made.error());
  }
  if (auto made = files::createFolders(store.cache_, kFolderMode); !made) {
    return std::unexpected(made.error());
  }
  return store;
}

Result<Store> Store::make(const std::filesystem::path& root) {
  return make(root, Settings::build().appID, folders::dataHome(), folders::cacheHome());
}

bool Store::contains(std::string_view location) const {
  auto url = URL::parse(location);
  if (!url || url->scheme != "file" || !url->path) return false;
  // "%2F" would smuggle a separator and "%00" cut the path: such a path is not ours.
  gchar* decoded = g_uri_unescape_string(url->path->c_str(), "/");
  if (!decoded) return false;
  std::filesystem::path path(decoded);
  g_free(decoded);
  return containsPath(path);
}

bool Store::containsPath(const std::filesystem::path& path) const {
  if (!path.is_absolute()) return false;
  auto candidate = resolved(path);
  if (!candidate) return false;
  const auto& text = candidate->native();
  const auto& prefix = root_.native();
  return text.size() > prefix.size() + 1 && text.compare(0, prefix.size(), prefix) == 0 &&
         text[prefix.size()] == '/';
}

Result<json::Object> Store::load() const {
  const auto path = stateFile();
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return json::Object{};
  auto bytes = files::read(path);
  if (!bytes) return std::unexpected(bytes.error());
  auto value = json::parseDocument(*bytes);
  if (!value) return std::unexpected(value.error());
  if (!value->is_object()) return std::unexpected(Failure("קובץ ההגדרות אינו תקין."));
  return std::move(value->get_object());
}

Status Store::save(const json::Object& state) const {
  if (!json::isRepresentable(state)) return std::unexpected(Failure(messages::invalidData));
  auto bytes = json::writeSorted(state);
  if (!bytes) return std::unexpected(bytes.error());
  if (bytes->size() > kMaxStateBytes) return std::unexpected(Failure("המידע לשמירה גדול מדי."));
  const auto path = stateFile();
  if (auto written = files::replace(path, *bytes); !written) return written;
  return files::setMode(path, kStateMode);
}

}  // namespace zivra
