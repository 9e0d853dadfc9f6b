/*
 * Claims an X display's CLIPBOARD selection and serves a fixed text from a background thread. The
 * constructor does all the Xlib setup before starting the thread, which then answers requests
 * until the destructor writes to a pipe. Callers and the thread share two counters under a mutex,
 * and waitFor sleeps on them until enough requests have been answered.
 */
#include "clipboard_owner.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>

// Last: Xlib defines macros (None, True, Status, ...) that other headers use as names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace zivra::testing {

// The display's connection is used by the serving thread alone once it runs.
struct ClipboardOwner::Server {
  std::string text;
  Display* display = nullptr;
  Window window = 0;
  Atom clipboard = 0;
  Atom targets = 0;
  Atom utf8 = 0;
  Atom plain = 0;
  int stop[2] = {-1, -1};
  std::thread thread;
  std::mutex mutex;
  std::condition_variable changed;
  int forms = 0;
  int texts = 0;

  void serve() {
    for (;;) {
      // Drain Xlib's own queue before polling: events already read into it no longer make the
      // socket readable, so poll could sleep on them.
      while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == SelectionRequest) answer(event.xselectionrequest);
      }
      pollfd ready[2] = {{ConnectionNumber(display), POLLIN, 0}, {stop[0], POLLIN, 0}};
      // An interrupted poll leaves revents at the zeros set above, so the loop simply goes round
      // again.
      if (::poll(ready, 2, -1) < 0 && errno != EINTR) return;
      if (ready[1].revents != 0) return;
    }
  }

  void answer(const XSelectionRequestEvent& request) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = request.display;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    // Older requestors may name no property; by X convention the target atom then serves as the
    // property.
    reply.property = request.property != None ? request.property : request.target;
    bool form = false;
    bool given = false;
    if (request.target == targets) {
      const Atom offered[] = {targets, utf8, plain, XA_STRING};
      // Format 32 means an array of C longs to Xlib, whatever their size, which is what Atom is.
      XChangeProperty(display, request.requestor, reply.property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(offered), 4);
      form = true;
    } else if (request.target == utf8 || request.target == plain || request.target == XA_STRING) {
      XChangeProperty(display, request.requestor, reply.property, request.target, 8,
                      PropModeReplace, reinterpret_cast<const unsigned char*>(text.data()),
                      static_cast<int>(text.size()));
      given = true;
    } else {
      // A property of None tells the requestor that this form is refused; neither counter moves.
      reply.property = None;
    }
    XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    // Flushed before counting, so a woken waiter knows the reply has left this process.
    XFlush(display);
    std::lock_guard lock(mutex);
    forms += form ? 1 : 0;
    texts += given ? 1 : 0;
    changed.notify_all();
  }
};

ClipboardOwner::ClipboardOwner(const std::string& display, std::string text)
    : server_(std::make_unique<Server>()) {
  auto& s = *server_;
  s.text = std::move(text);
  s.display = XOpenDisplay(display.c_str());
  if (s.display == nullptr) throw std::runtime_error("cannot open the display " + display);
  s.window = XCreateSimpleWindow(s.display, DefaultRootWindow(s.display), 0, 0, 1, 1, 0, 0, 0);
  s.clipboard = XInternAtom(s.display, "CLIPBOARD", False);
  s.targets = XInternAtom(s.display, "TARGETS", False);
  s.utf8 = XInternAtom(s.display, "UTF8_STRING", False);
  s.plain = XInternAtom(s.display, "text/plain;charset=utf-8", False);
  XSetSelectionOwner(s.display, s.clipboard, s.window, CurrentTime);
  // Asking the server back confirms the claim took effect.
  if (XGetSelectionOwner(s.display, s.clipboard) != s.window || ::pipe(s.stop) != 0) {
    XCloseDisplay(s.display);
    throw std::runtime_error("could not take the clipboard of " + display);
  }
  s.thread = std::thread([&s] { s.serve(); });
}

ClipboardOwner::~ClipboardOwner() {
  auto& s = *server_;
  const char byte = 0;
  if (::write(s.stop[1], &byte, 1) < 0) std::abort();
  // The thread must end before its display and pipe are closed.
  s.thread.join();
  XDestroyWindow(s.display, s.window);
  XCloseDisplay(s.display);
  ::close(s.stop[0]);
  ::close(s.stop[1]);
}

bool ClipboardOwner::waitFor(int forms, int texts, std::chrono::milliseconds deadline) {
  auto& s = *server_;
  std::unique_lock lock(s.mutex);
  // Counts run from construction, so after waitFor(1, 0) a call of waitFor(1, 1) needs just one
  // text request.
  return s.changed.wait_for(lock, deadline, [&] { return s.forms >= forms && s.texts >= texts; });
}

}  // namespace zivra::testing
