#pragma once

// A loopback peer that misbehaves below HTTP, where a well-behaved server library cannot: it
// listens on 127.0.0.1 on a port of the system's choosing and hands every accepted connection
// to its behaviour, on a thread of its own, until `stop` or destruction.
//
//   RawPeer silent([](int socket, RawPeer& peer) { peer.waitForStop(10s); });
//   settings.cpiHost = silent.host();

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zivra::testing {

class RawPeer {
 public:
  // Given the connected socket; the peer closes it when the behaviour returns.
  using Behaviour = std::function<void(int socket, RawPeer& peer)>;

  explicit RawPeer(Behaviour behaviour);
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;
  ~RawPeer();

  std::string host() const;  // "127.0.0.1:PORT"
  // Waits until the peer stops or the duration passes; true when it is stopping.
  bool waitForStop(std::chrono::milliseconds atMost);
  // Stops accepting, wakes the behaviours, shuts every connection and joins. Idempotent.
  void stop();

  // Writes all of the text, or gives up when the client has gone.
  static bool writeAll(int socket, std::string_view text);

 private:
  void accept();

  Behaviour behaviour_;
  int listener_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  std::vector<int> sockets_;
  std::vector<std::thread> connections_;
};

}  // namespace zivra::testing
