#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "net/session.hpp"
#include "protocol/completion.hpp"
#include "support/bridge_calls.hpp"

namespace zivra::fuzzing {

// The fuzzer's input as text.
inline std::string_view textOf(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A property that does not hold is a finding: it says which and ends the run the way the
// fuzzer records as a crash, with the input kept.
void check(bool holds, std::string_view property, std::string_view detail = {});

// A fresh folder of this process for the files a target writes, removed at exit. Below
// $TMPDIR when set (the fuzz runner points it at a memory file system), so that durable
// writes cost little.
const std::filesystem::path& scratch();

// Writes the bytes as the whole file, replacing what was there.
void writeFile(const std::filesystem::path& path, std::string_view bytes);
std::string readFile(const std::filesystem::path& path);

// Runs the default main context until the condition holds; false when the deadline passed.
bool runMainUntil(const std::function<bool()>& condition,
                  std::chrono::milliseconds deadline = std::chrono::seconds(20));
// Dispatches whatever the default main context has ready, without waiting.
void drainMain();

// The page's end of bridge calls, as the tests have it: a second answer, one off the main
// thread or one from inside the intake is a finding.
testing::BridgeCalls bridgeCalls();

// A network that is never there: every request ends at once with a transport error.
class OfflineSession final : public net::Session {
 public:
  void start(net::Request request, MoveOnlyFunction<void(net::Fetched)> done) override;
  int started = 0;
};

// Value equality as JSON reads it: numbers by their value whatever their kind (1 and 1.0
// are one number), objects by their members whatever their order.
bool sameJson(const json::Value& a, const json::Value& b);

// The value as a script engine holds it: every number a double.
json::Value asScriptNumbers(const json::Value& value);

// The fetch of a response made from fuzz input: the first byte picks the status among
// the ones that matter to the readers (a third of all inputs succeed), the rest is the body.
net::Fetched fetchedOf(std::string_view input);

}  // namespace zivra::fuzzing
