#include "support/raw_peer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace zivra::testing {

RawPeer::RawPeer(Behaviour behaviour) : behaviour_(std::move(behaviour)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw std::runtime_error("raw peer: no socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 64) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(listener_);
    throw std::runtime_error("raw peer: cannot listen on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { accept(); });
}

RawPeer::~RawPeer() {
  stop();
}

std::string RawPeer::host() const {
  return "127.0.0.1:" + std::to_string(port_);
}

bool RawPeer::waitForStop(std::chrono::milliseconds atMost) {
  std::unique_lock lock(mutex_);
  return stopped_.wait_for(lock, atMost, [this] { return stopping_; });
}

bool RawPeer::writeAll(int socket, std::string_view text) {
  while (!text.empty()) {
    const auto written = ::send(socket, text.data(), text.size(), MSG_NOSIGNAL);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

void RawPeer::accept() {
  for (;;) {
    pollfd waiting{listener_, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, 50);
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    if (ready <= 0) continue;
    const int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0) continue;
    sockets_.push_back(socket);
    connections_.emplace_back([this, socket] {
      behaviour_(socket, *this);
      // Shut, not closed: the descriptor is closed once, when the peer stops.
      ::shutdown(socket, SHUT_RDWR);
    });
  }
}

void RawPeer::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
    for (int socket : sockets_) ::shutdown(socket, SHUT_RDWR);
  }
  stopped_.notify_all();
  if (acceptor_.joinable()) acceptor_.join();
  for (auto& connection : connections_) connection.join();
  for (int socket : sockets_) ::close(socket);
  ::close(listener_);
}

}  // namespace zivra::testing
