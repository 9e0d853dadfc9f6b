#include "app/windowed_run.hpp"

#include <cstdio>

namespace zivra {

int runWindowed(int, char**) {
  std::fputs("zivra: the window is not built yet.\n", stderr);
  return 1;
}

}  // namespace zivra
