#include "storage/store.hpp"

#include <glib.h>
#include <sys/stat.h>

#include <vector>

#include "bridge/failure.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "platform/settings.hpp"
#include "platform/url.hpp"

namespace zivra {
namespace {

constexpr unsigned kFolderMode = 0700;
constexpr unsigned kStateMode = 0600;

constexpr int kMaxLinks = 40;

// The path as the kernel would follow it: symbolic links resolved component by component as
// far as the path exists ("a/link/.." is the folder that holds the link's target), then the
// rest taken lexically, without "." or ".." and without a trailing separator. A link whose
// target does not exist is resolved too: where it points, not its own name, says whether it
// stays inside the root.
std::optional<std::filesystem::path> resolved(const std::filesystem::path& path) {
  if (!path.is_absolute()) return std::nullopt;
  std::vector<std::string> pending;  // the components still to walk, the next one last
  auto push = [&pending](const std::filesystem::path& part) {
    std::vector<std::string> parts;
    for (const auto& component : part.relative_path()) parts.push_back(component.string());
    pending.insert(pending.end(), parts.rbegin(), parts.rend());
  };
  push(path);
  std::filesystem::path done = "/";
  bool exists = true;
  int links = 0;
  while (!pending.empty()) {
    const auto part = std::move(pending.back());
    pending.pop_back();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      done = done.parent_path();
      continue;
    }
    auto next = done / part;
    struct stat info {};
    if (exists && ::lstat(next.c_str(), &info) == 0) {
      if (S_ISLNK(info.st_mode)) {
        if (++links > kMaxLinks) return std::nullopt;
        std::error_code ec;
        const auto target = std::filesystem::read_symlink(next, ec);
        if (ec) return std::nullopt;
        if (target.is_absolute()) done = "/";
        push(target);
        continue;
      }
    } else {
      exists = false;
    }
    done = std::move(next);
  }
  return done;
}

}  // namespace

Result<Store> Store::make(const std::filesystem::path& root, const std::string& appID,
                          const std::filesystem::path& dataHome,
                          const std::filesystem::path& cacheHome) {
  std::error_code ec;
  const auto absoluteRoot = std::filesystem::absolute(root, ec);
  auto resolvedRoot = ec ? std::nullopt : resolved(absoluteRoot);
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
  auto candidate = resolved(path);
  if (!candidate) return false;
  // The separator belongs to the prefix: the root itself and a sibling whose name only
  // begins like the root's are outside.
  auto prefix = root_.native();
  if (!prefix.ends_with('/')) prefix += '/';
  const auto& text = candidate->native();
  return text.size() > prefix.size() && text.starts_with(prefix);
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
  // The writer refuses exactly the values without a JSON form, so it is also the check.
  auto bytes = json::writeSorted(state);
  if (!bytes) return std::unexpected(Failure(messages::invalidData));
  if (bytes->size() > kMaxStateBytes) return std::unexpected(Failure("המידע לשמירה גדול מדי."));
  const auto path = stateFile();
  if (auto written = files::replace(path, *bytes); !written) return written;
  return files::setMode(path, kStateMode);
}

}  // namespace zivra
