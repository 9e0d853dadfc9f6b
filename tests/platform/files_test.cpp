#include "platform/files.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "platform/folders.hpp"
#include "support/file_helpers.hpp"
#include "support/test_support.hpp"

namespace zivra {
namespace {

namespace fs = std::filesystem;
using testing::modeOf;
using testing::TempDir;

// Counts direct children only, dot files included, so a hidden temporary is counted while the
// contents of a subfolder are not.
std::size_t entries(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
}

TEST(Files, ReplaceWritesTheWholeFileAndLeavesNoTemporaryBehind) {
  TempDir dir;
  const auto target = dir / "state.json";
  ASSERT_TRUE(files::replace(target, "first"));
  // The second write goes over an existing file and is much longer than the first, which covers
  // replacing as well as creating.
  ASSERT_TRUE(files::replace(target, std::string(100'000, 'x')));
  EXPECT_EQ(files::read(target).value_or(""), std::string(100'000, 'x'));
  EXPECT_EQ(entries(dir.path()), 1u);
  EXPECT_TRUE(files::replace(target, ""));
  // The fallback differs from the expected text, so a failed read cannot pass for an empty file.
  EXPECT_EQ(files::read(target).value_or("?"), "");
}

TEST(Files, AFailedReplaceLeavesTheOldFileWhole) {
  TempDir dir;
  const auto target = dir / "state.json";
  ASSERT_TRUE(files::replace(target, "old"));
  // A folder standing where the file should go: the rename fails, nothing else changes.
  const auto blocked = dir / "blocked";
  fs::create_directories(blocked / "inside");
  auto result = files::replace(blocked, "new");
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().isFailure());
  EXPECT_NE(result.error().errorDescription.find("blocked"), std::string::npos);
  EXPECT_TRUE(fs::is_directory(blocked / "inside"));
  EXPECT_EQ(entries(dir.path()), 2u) << "the temporary file stayed behind";
  EXPECT_EQ(files::read(target).value_or(""), "old");

  // A missing parent folder is an error; replace does not create it.
  EXPECT_FALSE(files::replace(dir / "missing" / "state.json", "x"));
}

TEST(Files, ReplaceGivesEachKindOfFileItsPermissions) {
  struct Case {
    const char* name;
    files::Access access;
    mode_t umask;
    std::optional<fs::perms> before;  // nothing: no file yet
    unsigned after;
  };
  // A new document gets 0666 less the umask: 022 gives 0644 and 077 gives 0600. Over an existing
  // file the old mode wins, so 0666 stays 0666 even under 077. An owner-only file ends as 0600
  // whatever the umask or the earlier mode.
  const Case cases[] = {
      {"a new document under umask 022", files::Access::userDocument, 022, std::nullopt, 0644},
      {"a new document under umask 077", files::Access::userDocument, 077, std::nullopt, 0600},
      {"a document replacing a 0640 file", files::Access::userDocument, 022, fs::perms(0640), 0640},
      {"a document replacing a file wider than the umask", files::Access::userDocument, 077,
       fs::perms(0666), 0666},
      {"a document replacing a read-only file", files::Access::userDocument, 022, fs::perms(0444),
       0444},
      {"a private file, new", files::Access::ownerOnly, 0, std::nullopt, 0600},
      {"a private file replacing a 0644 file", files::Access::ownerOnly, 022, fs::perms(0644),
       0600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto target = dir / "file.csv";
    if (c.before) {
      ASSERT_TRUE(files::replace(target, "old"));
      // Sets the exact mode, since chmod ignores the umask. A 0444 target can still be replaced
      // because a rename needs write permission on the folder, not on the file.
      fs::permissions(target, *c.before);
    }
    // The umask belongs to the process, so it is changed for this one call and restored before the
    // assertion below, which would leave the function on failure.
    const auto old = ::umask(c.umask);
    const auto replaced = files::replace(target, "new", c.access);
    ::umask(old);
    ASSERT_TRUE(replaced) << replaced.error().errorDescription;
    EXPECT_EQ(modeOf(target), c.after);
    EXPECT_EQ(files::read(target).value_or(""), "new");
    EXPECT_EQ(entries(dir.path()), 1u);
  }
}

TEST(Files, ReadReportsAMissingFileAsAPlatformError) {
  TempDir dir;
  auto bytes = files::read(dir / "absent.json");
  ASSERT_FALSE(bytes);
  EXPECT_FALSE(bytes.error().isFailure());
  EXPECT_NE(bytes.error().errorDescription.find("absent.json"), std::string::npos);
}

TEST(Files, CreateFoldersMakesParentsWithTheModeAndKeepsExistingOnes) {
  TempDir dir;
  const auto old = umask(022);
  const auto deep = dir / "a" / "b" / "c";
  ASSERT_TRUE(files::createFolders(deep, 0700));
  // The parents made on the way get the requested mode too, not the 0755 that a default of 0777
  // would give under umask 022.
  EXPECT_EQ(modeOf(dir / "a"), 0700u);
  EXPECT_EQ(modeOf(deep), 0700u);

  fs::create_directory(dir / "kept");
  fs::permissions(dir / "kept", fs::perms(0755));
  EXPECT_TRUE(files::createFolders(dir / "kept", 0700));
  // An existing folder counts as success, but its mode is not tightened to the one asked for.
  EXPECT_EQ(modeOf(dir / "kept"), 0755u);
  umask(old);

  std::ofstream(dir / "file") << "x";
  // A regular file in the way is an error, both as the folder itself and as a parent of it.
  EXPECT_FALSE(files::createFolders(dir / "file", 0700));
  EXPECT_FALSE(files::createFolders(dir / "file" / "below", 0700));
}

TEST(Folders, XdgFoldersHonourAbsoluteValuesOnly) {
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  setenv("XDG_DATA_HOME", "/somewhere/data", 1);
  setenv("XDG_CACHE_HOME", "relative/cache", 1);
  EXPECT_EQ(folders::dataHome(), fs::path("/somewhere/data"));
  // A relative value is ignored as if unset, which leads to the default below HOME.
  EXPECT_EQ(folders::cacheHome(), fs::path(home) / ".cache");
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_CACHE_HOME");
  // The earlier answer was /somewhere/data, so the variable has to be read anew on this call
  // rather than remembered.
  EXPECT_EQ(folders::dataHome(), fs::path(home) / ".local/share");
}

TEST(Folders, UUIDsAreFreshCanonicalAndUpperCase) {
  const auto a = folders::newUUID();
  const auto b = folders::newUUID();
  EXPECT_NE(a, b);
  ASSERT_EQ(a.size(), 36u);
  // 36 characters are 32 hex digits and four hyphens, in groups of 8, 4, 4, 4 and 12. Lower-case
  // digits fail the check.
  for (std::size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE(i);
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      EXPECT_EQ(a[i], '-');
    } else {
      EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(a[i])) || (a[i] >= 'A' && a[i] <= 'F'));
    }
  }
}

TEST(Folders, ResourcesLieBesideTheExecutablesFolder) {
  // For an executable in /usr/bin this gives /usr/share/zivra.
  EXPECT_EQ(folders::resources(),
            (folders::executableFolder().parent_path() / "share" / "zivra").lexically_normal());
}

}  // namespace
}  // namespace zivra
