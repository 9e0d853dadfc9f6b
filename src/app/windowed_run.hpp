#pragma once

namespace zivra {

// The windowed run: the application object, the one AppDelegate and the event loop. Returns
// the process's exit status once the application has terminated.
int runWindowed(int argc, char** argv);

}  // namespace zivra
