// Prints the page side of the bridge, so the script engine's tests run the very text the
// application injects.
#include <cstdio>

#include "linux/linux_platform.hpp"
#include "protocol/bridge_script.hpp"

int main() {
  zivra::installLinuxPlatform();
  const auto script = zivra::bridgeScript();
  std::fwrite(script.data(), 1, script.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
