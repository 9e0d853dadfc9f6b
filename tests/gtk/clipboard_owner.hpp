#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace zivra::testing {

// Holds the clipboard of an X display with a text, as another application of a person's
// would, and counts what it is asked: the toolkit asks which forms the text comes in as soon
// as the clipboard changes hands, and a paste before that answer is in takes nothing at all.
class ClipboardOwner {
 public:
  ClipboardOwner(const std::string& display, std::string text);
  ClipboardOwner(const ClipboardOwner&) = delete;
  ClipboardOwner& operator=(const ClipboardOwner&) = delete;
  ~ClipboardOwner();

  // Waits until the clipboard has been asked for the text's forms and for the text itself at
  // least as often as given; false at the deadline.
  bool waitFor(int forms, int texts, std::chrono::milliseconds deadline);

 private:
  struct Server;
  std::unique_ptr<Server> server_;
};

}  // namespace zivra::testing
