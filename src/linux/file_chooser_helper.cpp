// zivra-file-chooser: asks the desktop portal's file chooser for one file on the application's
// behalf. The application keeps its memory from other processes (it holds the API key), and
// the portal refuses a caller whose process it cannot look into; this small program, started
// for each question, holds nothing and can be looked into.
//
//   zivra-file-chooser save TITLE PARENT NAME FOLDER
//   zivra-file-chooser open TITLE PARENT
//
// PARENT is the window's identifier for the portal ("x11:<xid>") or empty. The chosen local
// path goes to standard output, its bytes only. Exit status: 0 chosen, 1 nothing chosen
// (cancelled, or no local file), 2 not asked (no portal with a file chooser runs, or it
// refused), 3 wrong use.
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string_view>

#include "linux/glib_handles.hpp"
#include "linux/portal_chooser.hpp"

namespace {

constexpr int kChosen = 0;
constexpr int kNothing = 1;
constexpr int kNotAsked = 2;
constexpr int kWrongUse = 3;

}  // namespace

int main(int argc, char** argv) {
  using zivra::portal::ChooserRequest;
  // The question is the application's: when it goes, so does this, and with it the dialog.
  const pid_t parent = getppid();
  (void)prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) return kNothing;

  const std::string_view mode = argc > 1 ? argv[1] : "";
  ChooserRequest request;
  if (mode == "save" && argc == 6) {
    request = ChooserRequest{.save = true,
                             .title = argv[2],
                             .parentWindow = argv[3],
                             .currentName = argv[4],
                             .currentFolder = std::filesystem::path(argv[5])};
  } else if (mode == "open" && argc == 4) {
    request = ChooserRequest{.save = false,
                             .title = argv[2],
                             .parentWindow = argv[3],
                             .currentName = {},
                             .currentFolder = std::nullopt};
  } else {
    std::fputs(
        "usage: zivra-file-chooser save TITLE PARENT NAME FOLDER\n"
        "       zivra-file-chooser open TITLE PARENT\n",
        stderr);
    return kWrongUse;
  }

  zivra::GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) return kNotAsked;
  zivra::UniqueHandle<GMainLoop, g_main_loop_unref> loop(g_main_loop_new(nullptr, FALSE));
  zivra::portal::Outcome outcome;
  zivra::portal::ask(bus.get(), std::move(request), [&](zivra::portal::Outcome answered) {
    outcome = std::move(answered);
    g_main_loop_quit(loop.get());
  });
  g_main_loop_run(loop.get());

  if (!outcome.asked) return kNotAsked;
  if (!outcome.chosen) return kNothing;
  const std::string& path = outcome.chosen->native();
  if (std::fwrite(path.data(), 1, path.size(), stdout) != path.size() || std::fflush(stdout) != 0) {
    return kNothing;
  }
  return kChosen;
}
