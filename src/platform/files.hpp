#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace zivra::files {

// The whole file; a platform error names the file and the reason.
Result<std::string> read(const std::filesystem::path& path);

// Replaces the file atomically and durably: a temporary file in the same folder is written
// and flushed to disk, renamed over the target, and the folder is flushed. Readers see the
// old or the new content, never a part. The temporary file is removed on failure.
Status replace(const std::filesystem::path& path, std::string_view bytes);

// Creates the folder and missing parents with the given mode; an existing folder is kept as
// it is.
Status createFolders(const std::filesystem::path& path, unsigned mode);

Status setMode(const std::filesystem::path& path, unsigned mode);

// A platform error in the system's words: the operation, the file's name and the reason.
Error systemError(std::string_view operation, const std::filesystem::path& path, int code);

}  // namespace zivra::files
