#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace zivra::files {

// The whole file; a platform error names the file and the reason.
[[nodiscard]] Result<std::string> read(const std::filesystem::path& path);

// Who may read a replaced file.
enum class Access {
  // Its owner alone (0600), whatever the file had before: the state file and cache records.
  ownerOnly,
  // A document the user saved: a new file gets the mode the umask gives (0644 under umask
  // 022), a file replaced keeps its read, write and execute bits.
  userDocument,
};

// Replaces the file atomically and durably: a temporary file in the same folder is written
// and flushed to disk, renamed over the target, and the folder is flushed. Readers see the
// old or the new content, never a part, and the new content has its permissions from the
// start. The temporary file is removed on failure.
[[nodiscard]] Status replace(const std::filesystem::path& path, std::string_view bytes,
               Access access = Access::ownerOnly);

// Creates the folder and missing parents with the given mode; an existing folder is kept as
// it is.
[[nodiscard]] Status createFolders(const std::filesystem::path& path, unsigned mode);

[[nodiscard]] Status setMode(const std::filesystem::path& path, unsigned mode);

// A platform error in the system's words: the operation, the file's name and the reason.
Error systemError(std::string_view operation, const std::filesystem::path& path, int code);

}  // namespace zivra::files
