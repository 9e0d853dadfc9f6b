#pragma once

namespace zivra {

// Checks that the safety rules hold on this machine against a private temporary folder,
// writes the pass or failure line and returns the exit status (0 or 1). Touches neither the
// keyring nor the network.
int runSelfTest();

}  // namespace zivra
