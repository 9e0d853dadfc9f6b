// What goes to the desktop portal's file chooser and what is taken from its answer: the
// options and the request's path as the portal reads them, and only one local file from a
// Response. The portal itself is met in the CSV panels' end-to-end test.
#include "linux/portal_chooser.hpp"

#include <gtest/gtest.h>

#include <string>

#include "linux/glib_handles.hpp"

namespace zivra::portal {
namespace {

GVariantPtr sunk(GVariant* value) {
  return GVariantPtr(g_variant_ref_sink(value));
}

GVariantPtr results(const char* text) {
  GErrorPtr error;
  GVariantPtr parsed(
      g_variant_parse(G_VARIANT_TYPE_VARDICT, text, nullptr, nullptr, outParam(error)));
  EXPECT_TRUE(parsed) << text << ": " << (error ? error->message : "");
  return parsed;
}

TEST(PortalChooser, TakesOnlyOneLocalFileFromAChosenAnswer) {
  struct Case {
    const char* what;
    std::uint32_t response;
    const char* results;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"a local file", kChosen, "{'uris': <['file:///tmp/a.csv']>}", "/tmp/a.csv"},
      {"an escaped Hebrew name", kChosen,
       "{'uris': <['file:///tmp/%D7%A7%D7%95%D7%91%D7%A5%20a.csv']>}", "/tmp/קובץ a.csv"},
      {"this machine by name", kChosen, "{'uris': <['file://localhost/tmp/b.csv']>}", "/tmp/b.csv"},
      {"cancelled", kCancelled, "{'uris': <['file:///tmp/a.csv']>}", std::nullopt},
      {"ended otherwise", 2, "{'uris': <['file:///tmp/a.csv']>}", std::nullopt},
      {"another host", kChosen, "{'uris': <['file://elsewhere/tmp/a.csv']>}", std::nullopt},
      {"not a file", kChosen, "{'uris': <['sftp://host/tmp/a.csv']>}", std::nullopt},
      {"two files", kChosen, "{'uris': <['file:///tmp/a.csv', 'file:///tmp/b.csv']>}",
       std::nullopt},
      {"no file", kChosen, "{'uris': <@as []>}", std::nullopt},
      {"no uris", kChosen, "{'choices': <@a(ss) []>}", std::nullopt},
      {"uris of another type", kChosen, "{'uris': <'file:///tmp/a.csv'>}", std::nullopt},
      {"a folder", kChosen, "{'uris': <['file:///tmp/']>}", std::nullopt},
      {"not a URI", kChosen, "{'uris': <['/tmp/a.csv']>}", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto answer = results(c.results);
    const auto chosen = chosenFile(c.response, answer.get());
    if (c.path) {
      ASSERT_TRUE(chosen);
      EXPECT_EQ(chosen->string(), *c.path);
    } else {
      EXPECT_FALSE(chosen) << chosen->string();
    }
  }
  EXPECT_FALSE(chosenFile(kChosen, nullptr));
}

TEST(PortalChooser, OptionsNameTheRequestAndCarryTheFolderAsBytes) {
  const ChooserRequest save{.save = true,
                            .title = "ייצוא",
                            .parentWindow = {},
                            .currentName = "תוצאות.csv",
                            .currentFolder = std::filesystem::path("/tmp/תיקייה")};
  auto options = sunk(chooserOptions(save, "zivra7"));
  ASSERT_TRUE(g_variant_is_of_type(options.get(), G_VARIANT_TYPE_VARDICT));
  const gchar* text = nullptr;
  ASSERT_TRUE(g_variant_lookup(options.get(), "handle_token", "&s", &text));
  EXPECT_STREQ(text, "zivra7");
  ASSERT_TRUE(g_variant_lookup(options.get(), "current_name", "&s", &text));
  EXPECT_STREQ(text, "תוצאות.csv");
  gboolean modal = FALSE;
  ASSERT_TRUE(g_variant_lookup(options.get(), "modal", "b", &modal));
  EXPECT_TRUE(modal);
  GVariantPtr folder(
      g_variant_lookup_value(options.get(), "current_folder", G_VARIANT_TYPE_BYTESTRING));
  ASSERT_TRUE(folder);
  gsize size = 0;
  const auto* bytes =
      static_cast<const char*>(g_variant_get_fixed_array(folder.get(), &size, sizeof(char)));
  // The path's bytes, then the NUL the portal reads up to.
  const std::string expected = "/tmp/תיקייה";
  ASSERT_EQ(size, expected.size() + 1);
  EXPECT_EQ(std::string(bytes, size - 1), expected);
  EXPECT_EQ(bytes[size - 1], '\0');

  auto open = sunk(chooserOptions(ChooserRequest{.save = false,
                                                 .title = "ייבוא",
                                                 .parentWindow = {},
                                                 .currentName = {},
                                                 .currentFolder = std::nullopt},
                                  "zivra8"));
  gboolean multiple = TRUE;
  ASSERT_TRUE(g_variant_lookup(open.get(), "multiple", "b", &multiple));
  EXPECT_FALSE(multiple);
  EXPECT_FALSE(g_variant_lookup(open.get(), "current_name", "&s", &text));
  EXPECT_FALSE(g_variant_lookup_value(open.get(), "current_folder", nullptr));
}

TEST(PortalChooser, TheRequestPathIsTheSendersWithItsToken) {
  EXPECT_EQ(requestPath(":1.42", "zivra3"), "/org/freedesktop/portal/desktop/request/1_42/zivra3");
  EXPECT_EQ(requestPath(":12.7.3", "zivra10"),
            "/org/freedesktop/portal/desktop/request/12_7_3/zivra10");
}

}  // namespace
}  // namespace zivra::portal
