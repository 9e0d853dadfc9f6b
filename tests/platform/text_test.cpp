#include "platform/text.hpp"

#include <gtest/gtest.h>

namespace zivra {
namespace {

TEST(Text, CountsUserPerceivedCharacters) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t count;
  } cases[] = {
      {"empty", "", 0},
      {"ASCII", "abc", 3},
      {"CR LF is one", "a\r\nb", 3},
      {"Hebrew letters", "זיברה", 5},
      {"Hebrew letter with a point", "\xd7\xa9\xd7\x81", 1},
      {"e with combining acute", "e\xcc\x81", 1},
      {"flag of two regional indicators", "\xf0\x9f\x87\xae\xf0\x9f\x87\xb1", 1},
      {"family emoji sequence",
       "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text::characterCount(c.text), c.count);
  }
}

TEST(Text, TrimsSeparatorsAndControlSpacesOnly) {
  struct Case {
    const char* name;
    std::string text;
    std::string trimmed;
  } cases[] = {
      {"nothing to trim", "a b", "a b"},
      {"ASCII spaces and tabs", " \t a b \n\r\v\f", "a b"},
      {"next line U+0085", "\xc2\x85x\xc2\x85", "x"},
      {"no-break space (Zs)", "\xc2\xa0x\xc2\xa0", "x"},
      {"ideographic space (Zs)", "\xe3\x80\x80x", "x"},
      {"line and paragraph separators", "\xe2\x80\xa8x\xe2\x80\xa9", "x"},
      {"zero-width space is not Zs", "\xe2\x80\x8bx", "\xe2\x80\x8bx"},
      {"only spaces", "  \t ", ""},
      {"Hebrew inside kept whole", " שלום עולם ", "שלום עולם"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text::trim(c.text), c.trimmed);
  }
}

TEST(Text, FindsWhiteSpaceAnywhere) {
  EXPECT_FALSE(text::containsWhiteSpace("sk-ant-abc"));
  EXPECT_TRUE(text::containsWhiteSpace("sk-ant abc"));
  EXPECT_TRUE(text::containsWhiteSpace("abc\n"));
  EXPECT_TRUE(
      text::containsWhiteSpace("a\xc2\xa0"
                               "b"));
  EXPECT_TRUE(
      text::containsWhiteSpace("a\xe2\x80\xa8"
                               "b"));
  EXPECT_FALSE(
      text::containsWhiteSpace("a\xe2\x80\x8b"
                               "b"));  // zero-width space: not White_Space
}

TEST(Text, ValidatesUtf8) {
  EXPECT_TRUE(text::isValidUtf8(""));
  EXPECT_TRUE(text::isValidUtf8("זיברה 😀"));
  EXPECT_FALSE(text::isValidUtf8("\xff"));
  EXPECT_FALSE(text::isValidUtf8("\xc3"));
  EXPECT_FALSE(text::isValidUtf8("\xc0\xaf"));
  EXPECT_FALSE(text::isValidUtf8("\xed\xa0\x80"));
  EXPECT_FALSE(text::isValidUtf8("\xf4\x90\x80\x80"));
}

}  // namespace
}  // namespace zivra
