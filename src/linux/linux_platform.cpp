#include "linux/linux_platform.hpp"

#include "base/installed.hpp"
#include "linux/curl_url.hpp"
#include "linux/glib_main_queue.hpp"
#include "linux/xdg_folders.hpp"

namespace zivra {

// Never destroyed: tasks, folders and parses may be asked for until the process ends.
MainQueue& glibMainQueue() {
  static auto* queue = new GlibMainQueue;
  return *queue;
}

void installLinuxPlatform() {
  installLinuxPlatform(glibMainQueue());
}

void installLinuxPlatform(MainQueue& mainQueue) {
  static auto* folders = new XdgFolders;
  static auto* urls = new CurlURLParser;
  install({mainQueue, *folders, *urls});
}

}  // namespace zivra
