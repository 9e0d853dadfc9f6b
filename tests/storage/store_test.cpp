#include "storage/store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/files.hpp"
#include "platform/url.hpp"
#include "support/test_support.hpp"

namespace zivra {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr const char* kAppID = "com.example.zivra";

unsigned modeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

void writeFile(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A store over <dir>/web with its support and cache folders below <dir>/data and <dir>/cache.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "web");
    auto made = Store::make(dir / "web", kAppID, dir / "data", dir / "cache");
    ASSERT_TRUE(made) << made.error().errorDescription;
    store.emplace(std::move(*made));
  }
  std::string read(const fs::path& path) { return files::read(path).value_or("<unreadable>"); }

  TempDir dir;
  std::optional<Store> store;
};

TEST_F(StoreTest, MakesItsFoldersBelowTheHomesWithOwnerOnlyMode) {
  EXPECT_EQ(store->support(), dir / "data" / kAppID);
  EXPECT_EQ(store->cache(), dir / "cache" / kAppID);
  EXPECT_EQ(modeOf(store->support()), 0700u);
  EXPECT_EQ(modeOf(store->cache()), 0700u);
  EXPECT_EQ(store->stateFile(), store->support() / "state.json");
}

TEST_F(StoreTest, ExistingFoldersAreReusedWithTheirModes) {
  fs::permissions(store->support(), fs::perms(0750));
  fs::permissions(store->cache(), fs::perms(0755));
  auto again = Store::make(dir / "web", kAppID, dir / "data", dir / "cache");
  ASSERT_TRUE(again);
  EXPECT_EQ(modeOf(again->support()), 0750u);
  EXPECT_EQ(modeOf(again->cache()), 0755u);
}

TEST(Store, ConstructionFailsWhenAFolderCannotBeMade) {
  TempDir dir;
  writeFile(dir / "data", "a file where the data home should be");
  auto made = Store::make(dir / "web", kAppID, dir / "data", dir / "cache");
  ASSERT_FALSE(made);
  EXPECT_FALSE(made.error().isFailure());
  EXPECT_FALSE(fs::exists(dir / "cache"))
      << "the cache folder was tried after the support one failed";

  writeFile(dir / "cache2", "x");
  EXPECT_FALSE(Store::make(dir / "web", kAppID, dir / "data2", dir / "cache2"));
}

TEST(Store, RootIsResolvedAndStandardised) {
  TempDir dir;
  fs::create_directories(dir / "real" / "web");
  fs::create_directory_symlink(dir / "real", dir / "link");
  auto made =
      Store::make(dir / "link" / "." / "web" / "x" / ".." / "", kAppID, dir / "d", dir / "c");
  ASSERT_TRUE(made);
  EXPECT_EQ(made->root(), fs::canonical(dir / "real" / "web"));
  EXPECT_TRUE(made->contains(fileURL(dir / "link" / "web" / "index.html")));
  EXPECT_TRUE(made->contains(fileURL(dir / "real" / "web" / "index.html")));
}

TEST_F(StoreTest, ContainsOnlyFilesInsideTheRoot) {
  const auto root = store->root();
  fs::create_directories(root / "sub");
  fs::create_directories(dir / "outside");
  fs::create_directories(dir / "web2");
  fs::create_directories(dir / "webby");
  writeFile(dir / "outside" / "secret.html", "x");
  fs::create_directory_symlink(dir / "outside", root / "out");
  fs::create_symlink(dir / "outside" / "secret.html", root / "file-out.html");
  fs::create_symlink(dir / "outside" / "not-yet.html", root / "dangling.html");
  fs::create_directory_symlink(root / "sub", root / "alias");
  fs::create_symlink("sub", root / "relative-alias");
  const std::string base = "file://" + root.string();

  struct Case {
    const char* name;
    std::string location;
    bool contained;
  } cases[] = {
      {"index.html, which does not exist", base + "/index.html", true},
      {"a file in a subfolder", base + "/sub/page.html", true},
      {"a detour into a subfolder and back", base + "/sub/../index.html", true},
      {"a link inside that points inside", base + "/alias/page.html", true},
      {"a relative link inside", base + "/relative-alias/page.html", true},
      {"localhost as the host", "file://localhost" + root.string() + "/index.html", true},
      {"an escaped space", base + "/my%20page.html", true},
      {"an escaped letter", base + "/%69ndex.html", true},
      {"a doubled separator", base + "//sub//page.html", true},
      {"a link inside followed by ..", base + "/alias/../index.html", true},
      {"the root itself", base, false},
      {"the root with a separator", base + "/", false},
      {"the root through a dot", base + "/.", false},
      {"/etc/passwd", "file:///etc/passwd", false},
      {"an https location", "https://example.com/index.html", false},
      {"leaving through ..", base + "/../outside/secret.html", false},
      {"leaving through .. from a subfolder", base + "/sub/../../outside/secret.html", false},
      {"escaped .. segments", base + "/%2E%2E/outside/secret.html", false},
      {"escaped separators", base + "/..%2F..%2Fetc/passwd", false},
      {"an escaped NUL", base + "/index.html%00.png", false},
      {"a folder link that points outside", base + "/out/secret.html", false},
      {"a file link that points outside", base + "/file-out.html", false},
      {"a dangling link that points outside", base + "/dangling.html", false},
      {"a sibling with the same prefix", "file://" + (dir / "web2").string() + "/index.html",
       false},
      {"a longer sibling", "file://" + (dir / "webby").string() + "/index.html", false},
      {"a plain path, not a URL", (root / "index.html").string(), false},
      {"a query after the path", base + "/../outside/secret.html?x=1", false},
      {"an upper-case scheme leaving the root", "FILE://" + root.string() + "/../x.html", false},
      {"another host", "file://example.com" + root.string() + "/index.html", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + c.location);
    EXPECT_EQ(store->contains(c.location), c.contained);
  }
}

TEST_F(StoreTest, ContainsPathFollowsLinksAsTheKernelDoes) {
  const auto root = store->root();
  fs::create_directories(dir / "outside" / "deeper");
  fs::create_directory_symlink(dir / "outside" / "deeper", root / "out");
  fs::create_symlink("loop-b", root / "loop-a");
  fs::create_symlink("loop-a", root / "loop-b");
  struct Case {
    const char* name;
    fs::path path;
    bool contained;
  } cases[] = {
      {"a file", root / "index.html", true},
      {"..  after a link leaves from the link's target", root / "out" / ".." / "x.html", false},
      {"a loop of links", root / "loop-a" / "x.html", false},
      {"a relative path", "web/index.html", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(store->containsPath(c.path), c.contained);
  }
}

TEST_F(StoreTest, FirstLoadGivesAnEmptyObjectAndCreatesNothing) {
  auto state = store->load();
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->empty());
  EXPECT_TRUE(fs::is_empty(store->support()));
}

TEST_F(StoreTest, LoadRefusesWhatIsNotAStateObject) {
  struct Case {
    const char* name;
    std::string content;
    bool failure;  // the system's sentence rather than the platform's error
  } cases[] = {
      {"a top-level array", "[]", true},         {"plain text", "not json", false},
      {"a top-level string", "\"text\"", false}, {"an empty file", "", false},
      {"a truncated object", "{\"a\":", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(store->stateFile(), c.content);
    auto state = store->load();
    ASSERT_FALSE(state);
    EXPECT_EQ(state.error().isFailure(), c.failure);
    if (c.failure) {
      EXPECT_EQ(state.error().errorDescription, "קובץ ההגדרות אינו תקין.");
    }
    EXPECT_FALSE(state.error().errorDescription.empty());
    EXPECT_EQ(read(store->stateFile()), c.content) << "load changed the state file";
  }
}

TEST_F(StoreTest, AnUnreadableStateFileGivesThePlatformError) {
  fs::create_directories(store->stateFile());
  auto state = store->load();
  ASSERT_FALSE(state);
  EXPECT_FALSE(state.error().isFailure());
}

TEST_F(StoreTest, SavedStateReadsBackTheSame) {
  auto state = json::parse(R"({"plans":[{"name":"פנסיה \"ראשית\"","rate":0.035,"years":30,
      "monthly":1234.5,"tiny":1e-7,"big":1e21,"precise":0.30000000000000004,
      "flags":[true,false,null],"nested":{"z":{},"a":[]}}],"שפה":"עברית"})");
  ASSERT_TRUE(state);
  ASSERT_TRUE(store->save(state->get_object()));
  auto loaded = store->load();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, state->get_object());
  EXPECT_EQ(read(store->stateFile()), *json::writeSorted(*state));
}

TEST_F(StoreTest, SaveWritesSortedCompactJsonWithOwnerOnlyMode) {
  auto state = json::parse(R"({ "b" : { "y" : 2, "x" : [ 1, { "d": 4, "c": 3 } ] }, "a" : 1.5 })");
  ASSERT_TRUE(state);
  writeFile(store->stateFile(), "{}");
  fs::permissions(store->stateFile(), fs::perms(0644));
  ASSERT_TRUE(store->save(state->get_object()));
  EXPECT_EQ(read(store->stateFile()), R"({"a":1.5,"b":{"x":[1,{"c":3,"d":4}],"y":2}})");
  EXPECT_EQ(modeOf(store->stateFile()), 0600u);
}

TEST_F(StoreTest, TheStateFileAndCacheRecordsStayOwnerOnlyUnderAWideUmask) {
  const auto old = ::umask(022);
  ASSERT_TRUE(store->save(json::Object{{"a", 1}}));
  EXPECT_EQ(modeOf(store->stateFile()), 0600u);

  const auto record = store->cache() / Store::filename("SPY");
  (void)store->writeRecord("SPY", json::Object{{"a", 1}});
  EXPECT_EQ(modeOf(record), 0600u);
  fs::permissions(record, fs::perms(0644));
  (void)store->writeRecord("SPY", json::Object{{"a", 2}});
  EXPECT_EQ(modeOf(record), 0600u);
  ::umask(old);
}

TEST_F(StoreTest, SaveBoundIsFourMillionBytes) {
  // {"s":"…"} is eight bytes around the text.
  auto stateOfSize = [](std::size_t bytes) {
    json::Object state;
    state["s"] = std::string(bytes - 8, 'x');
    return state;
  };
  ASSERT_TRUE(store->save(stateOfSize(4'000'000)));
  EXPECT_EQ(fs::file_size(store->stateFile()), 4'000'000u);
  const auto before = read(store->stateFile());

  auto tooBig = store->save(stateOfSize(4'000'001));
  ASSERT_FALSE(tooBig);
  EXPECT_TRUE(tooBig.error().isFailure());
  EXPECT_EQ(tooBig.error().errorDescription, "המידע לשמירה גדול מדי.");
  EXPECT_EQ(read(store->stateFile()), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(store->support()), {}), 1);
}

TEST_F(StoreTest, AStateWithoutJsonFormIsRefusedAndNothingIsWritten) {
  json::Object state;
  state["rate"] = std::numeric_limits<double>::quiet_NaN();
  auto saved = store->save(state);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().errorDescription, "המידע אינו בפורמט תקין.");
  EXPECT_FALSE(fs::exists(store->stateFile()));
}

TEST_F(StoreTest, AFailedWriteIsThePlatformErrorAndKeepsTheOldFile) {
  ASSERT_TRUE(store->save(json::Object{{"v", 1}}));
  // Swap the support folder for a file: the temporary file cannot be made.
  fs::rename(store->support(), dir / "moved");
  writeFile(store->support(), "");
  auto saved = store->save(json::Object{{"v", 2}});
  ASSERT_FALSE(saved);
  EXPECT_FALSE(saved.error().isFailure());
  EXPECT_EQ(read(dir / "moved" / "state.json"), R"({"v":1})");
}

}  // namespace
}  // namespace zivra
