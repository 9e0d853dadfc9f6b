#pragma once

#include "base/main_queue.hpp"

namespace zivra {

// Installs the Linux back-ends of the main queue (GLib's default main context), the folders
// (XDG) and the URL parser (curl's): the first thing every program of the project does.
void installLinuxPlatform();
// The same with a main queue of the program's own in GLib's place, which must outlive every
// post: the tests' main installs one that a test can turn to a queue it drains by hand.
void installLinuxPlatform(MainQueue& mainQueue);

// GLib's default main context as a main queue, whether or not it is the one installed.
MainQueue& glibMainQueue();

}  // namespace zivra
