#pragma once

namespace zivra {

class KeyStore;

// Writes {"configured":true} or {"configured":false} and returns the exit status: 0 when
// the lookup answered, 2 when it failed. Never prompts and never reads the key.
int runKeyStatus(KeyStore& keys);

}  // namespace zivra
