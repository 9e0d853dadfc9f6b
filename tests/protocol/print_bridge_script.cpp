// Prints the page side of the bridge, so the script engine's tests run the very text the
// application injects:
//   print_bridge_script                          the bridge of every document
//   print_bridge_script --keeping JSON URI       the first document's, keeping JSON as the state
//   print_bridge_script --keeping-failure TEXT URI   the same, keeping a failure to read it
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "base/failure.hpp"
#include "base/json.hpp"
#include "linux/linux_platform.hpp"
#include "protocol/bridge_script.hpp"
#include "protocol/reply.hpp"

namespace {

int print(std::string_view script) {
  std::fwrite(script.data(), 1, script.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  zivra::installLinuxPlatform();
  if (argc == 1) return print(zivra::bridgeScript());
  if (argc != 4) return 2;
  const std::string_view mode = argv[1];
  zivra::Outcome kept;
  if (mode == "--keeping") {
    auto value = zivra::json::parseDocument(argv[2]);
    if (!value) return 2;
    kept = std::move(*value);
  } else if (mode == "--keeping-failure") {
    kept = std::unexpected(zivra::Failure(argv[2]));
  } else {
    return 2;
  }
  return print(zivra::bridgeScriptKeeping(zivra::replyArguments("", kept), argv[3]));
}
