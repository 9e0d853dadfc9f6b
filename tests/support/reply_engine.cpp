#include "support/reply_engine.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "support/test_support.hpp"

namespace zivra::testing {

json::Array evaluateRepliesInNode(const std::vector<std::string>& lines) {
  TempDir dir;
  const auto script = dir / "replies.js";
  {
    std::ofstream out(script, std::ios::binary);
    out << "const received = [];\n"
           "globalThis.window = globalThis;\n"
           "globalThis.__zivraResolve = (...args) => received.push(args);\n";
    for (const auto& line : lines) out << line << "\n";
    out << "process.stdout.write(JSON.stringify(received));\n";
  }
  const std::string command = std::string(ZIVRA_NODE) + " " + script.string();
  FILE* pipe = ::popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  if (!pipe) return {};
  std::string output;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    output.append(buffer, got);
  }
  EXPECT_EQ(::pclose(pipe), 0) << "node failed on the reply lines";
  auto parsed = json::parse(output);
  EXPECT_TRUE(parsed && parsed->is_array()) << output;
  return parsed && parsed->is_array() ? parsed->get_array() : json::Array{};
}

}  // namespace zivra::testing
