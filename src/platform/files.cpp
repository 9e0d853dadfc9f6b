#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <random>

#include "platform/descriptor.hpp"
#include "platform/text.hpp"

namespace zivra::files {
namespace {

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

std::string temporaryName(const std::filesystem::path& target) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  char suffix[20];
  std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
  // The temporary name must fit in one folder entry of at most 255 bytes even when the
  // target's own name is that long, so only the head of that name goes into it.
  constexpr std::size_t kNameMax = 255;
  constexpr std::size_t kAdded = 22;  // ".", ".", 16 hex digits and ".tmp"
  // Appended piece by piece: gcc 12 misreads the chain of operator+ at -O2 (-Wrestrict).
  std::string name = ".";
  name.append(target.filename().native(), 0, kNameMax - kAdded);
  name.append(".");
  name.append(suffix);
  name.append(".tmp");
  return name;
}

}  // namespace

Error systemError(std::string_view operation, const std::filesystem::path& path, int code) {
  std::string text;
  text += operation;
  text += " “";
  // A name that is no UTF-8 would make the whole message impossible to hand on as text.
  text += zivra::text::repairedUtf8(path.filename().native());
  text += "”: ";
  text += std::strerror(code);
  text += '.';
  return Error::platform(std::move(text));
}

[[nodiscard]] Result<std::string> read(const std::filesystem::path& path) {
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(systemError("Could not open", path, errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    return std::unexpected(systemError("Could not read", path, errno));
  }
  std::string bytes;
  if (info.st_size > 0) bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(systemError("Could not read", path, errno));
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

[[nodiscard]] Status replace(const std::filesystem::path& path, std::string_view bytes, Access access) {
  const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  const auto temporary = folder / temporaryName(path);
  // A document's permissions: those of the file it replaces, else what the umask makes of
  // 0666, which the kernel applies at creation.
  std::optional<mode_t> kept;
  struct stat existing {};
  if (access == Access::userDocument && ::stat(path.c_str(), &existing) == 0 &&
      S_ISREG(existing.st_mode)) {
    kept = existing.st_mode & 0777;
  }
  const mode_t created = access == Access::userDocument && !kept ? 0666 : 0600;
  Descriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, created));
  if (fd.get() < 0) return std::unexpected(systemError("Could not write", path, errno));
  auto fail = [&](int code) {
    ::unlink(temporary.c_str());
    return std::unexpected(systemError("Could not write", path, code));
  };
  // Set before any byte is written, so no content is ever readable by more than it should be.
  if (kept && ::fchmod(fd.get(), *kept) != 0) return fail(errno);
  if (!writeAll(fd.get(), bytes) || ::fsync(fd.get()) != 0) return fail(errno);
  if (::close(fd.release()) != 0) return fail(errno);
  if (::rename(temporary.c_str(), path.c_str()) != 0) return fail(errno);
  Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return {};
}

[[nodiscard]] Status createFolders(const std::filesystem::path& path, unsigned mode) {
  std::filesystem::path partial;
  for (const auto& part : path) {
    partial /= part;
    if (::mkdir(partial.c_str(), static_cast<mode_t>(mode)) == 0) {
      // mkdir honours the umask; the mode asked for is the mode wanted.
      ::chmod(partial.c_str(), static_cast<mode_t>(mode));
      continue;
    }
    if (errno == EEXIST) {
      struct stat info {};
      if (::stat(partial.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
      return std::unexpected(systemError("Could not create the folder", partial, ENOTDIR));
    }
    return std::unexpected(systemError("Could not create the folder", partial, errno));
  }
  return {};
}

[[nodiscard]] Status setMode(const std::filesystem::path& path, unsigned mode) {
  if (::chmod(path.c_str(), static_cast<mode_t>(mode)) != 0) {
    return std::unexpected(systemError("Could not set the permissions of", path, errno));
  }
  return {};
}

}  // namespace zivra::files
