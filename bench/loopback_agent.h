// A scripted agent on loopback for benchmarks: it answers every request with the request's own
// request-id and version, after a fixed delay, from a thread of its own (as another process would).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "support/answers.h"

namespace pellinor {

// Answers every GetRequest after a fixed delay, with the request's own request-id.
class DistantAgent {
 public:
  explicit DistantAgent(std::chrono::microseconds delay, std::string value = "Distant agent")
      : delay_(delay), value_(std::move(value)) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~DistantAgent() {
    running_ = false;
    thread_.join();
    ::close(fd_);
  }
  std::uint16_t port() const { return port_; }

 private:
  void serve() {
    std::uint8_t request[512];
    while (running_) {
      pollfd waiting{fd_, POLLIN, 0};
      if (::poll(&waiting, 1, 50) != 1) continue;
      sockaddr_in from{};
      socklen_t fromSize = sizeof from;
      const ssize_t n = ::recvfrom(fd_, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&from), &fromSize);
      const std::int64_t id = n > 0 ? testing::requestIdOf(request, static_cast<std::size_t>(n)) : -1;
      if (id < 0) continue;
      // In the request's own version, SNMPv1 or SNMPv2c.
      const testing::Octets reply = testing::answer(
          {.requestId = testing::integerContent(id),
           .value = testing::tlv(0x04, testing::bytesOf(value_)),
           .version = {static_cast<std::uint8_t>(testing::versionOf(request, static_cast<std::size_t>(n)))}});
      if (delay_.count() > 0) std::this_thread::sleep_for(delay_);
      ::sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), fromSize);
    }
  }

  std::chrono::microseconds delay_;
  std::string value_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> running_{true};
  std::thread thread_;
};

}  // namespace pellinor
