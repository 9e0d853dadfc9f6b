#include "assistant/chat_response.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zivra {
namespace {

constexpr const char* kNoText = "Claude לא החזיר תשובת טקסט.";

struct Case {
  const char* name;
  const char* answer;
  // The result as compact JSON in member order; empty when the answer has no text.
  const char* result;
};

TEST(ChatResult, ReducesTheAnswerToTextUsageAndModel) {
  const Case cases[] = {
      {"text, other block, text",
       R"({"model":"m1","content":[{"type":"text","text":"A"},{"type":"tool_use","id":"t"},)"
       R"({"type":"text","text":"B"}],"usage":{"input_tokens":10,"output_tokens":3,)"
       R"("cache_read_input_tokens":7}})",
       R"({"text":"A\nB","usage":{"input_tokens":10,"output_tokens":3},"model":"m1"})"},
      {"an empty text before B",
       R"({"model":"m1","content":[{"type":"text","text":""},{"type":"text","text":"B"}]})",
       R"({"text":"\nB","usage":{"input_tokens":0,"output_tokens":0},"model":"m1"})"},
      {"blocks that are skipped",
       R"({"model":"m1","content":[{},{"text":"no type"},{"type":"TEXT","text":"upper"},)"
       R"({"type":"text"},{"type":"text","text":5},{"type":"text","text":"kept"}]})",
       R"({"text":"kept","usage":{"input_tokens":0,"output_tokens":0},"model":"m1"})"},
      {"usage with only input tokens",
       R"({"model":"m1","content":[{"type":"text","text":"A"}],"usage":{"input_tokens":12}})",
       R"({"text":"A","usage":{"input_tokens":12,"output_tokens":0},"model":"m1"})"},
      {"usage copied whatever its type",
       R"({"model":"m1","content":[{"type":"text","text":"A"}],)"
       R"("usage":{"input_tokens":null,"output_tokens":"many"}})",
       R"({"text":"A","usage":{"input_tokens":null,"output_tokens":"many"},"model":"m1"})"},
      {"usage that is no object",
       R"({"model":"m1","content":[{"type":"text","text":"A"}],"usage":[1,2]})",
       R"({"text":"A","usage":{"input_tokens":0,"output_tokens":0},"model":"m1"})"},
      {"no model: the requested one", R"({"content":[{"type":"text","text":"A"}]})",
       R"({"text":"A","usage":{"input_tokens":0,"output_tokens":0},"model":"asked-model"})"},
      {"model copied whatever its type", R"({"model":null,"content":[{"type":"text","text":"A"}]})",
       R"({"text":"A","usage":{"input_tokens":0,"output_tokens":0},"model":null})"},
      {"empty answer", R"({})", ""},
      {"no content", R"({"model":"m1"})", ""},
      {"content a string", R"({"content":"A"})", ""},
      {"content with a non-object", R"({"content":[{"type":"text","text":"A"},"B"]})", ""},
      {"empty content", R"({"content":[]})", ""},
      {"only another type", R"({"content":[{"type":"thinking","thinking":"hm"}]})", ""},
      {"one empty text", R"({"content":[{"type":"text","text":""}]})", ""},
      {"only empty texts", R"({"content":[{"type":"text","text":""},{"type":"text","text":""}]})",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = json::parse(c.answer);
    ASSERT_TRUE(answer && answer->is_object());
    auto result = chatResult(answer->get_object(), "asked-model");
    if (*c.result) {
      ASSERT_TRUE(result.has_value()) << result.error().errorDescription;
      EXPECT_EQ(*json::writeCompact(json::Value(*result)), c.result);
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().errorDescription, kNoText);
    }
  }
}

}  // namespace
}  // namespace zivra
