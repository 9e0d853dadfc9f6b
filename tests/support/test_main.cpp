// The main of every test binary: the Linux back-ends are installed first, as the application
// installs them, with a main queue a test can turn to one it drains by hand
// (support/manual_main_queue.hpp); then the tests run.
#include <gtest/gtest.h>

#include "linux/linux_platform.hpp"
#include "support/manual_main_queue.hpp"

int main(int argc, char** argv) {
  zivra::installLinuxPlatform(zivra::testing::testMainQueue());
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
