// One datagram to an agent on loopback and its answer, through a plain socket of the test's own:
// what the codec's end-to-end tests send without any of the program's own sending in the way.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <optional>

#include "ber/octets.h"

namespace pellinor::testing {

// The answer, if one comes within `waitMs`.
inline std::optional<Octets> roundTrip(std::uint16_t port, Bytes request, int waitMs) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in agent{};
  agent.sin_family = AF_INET;
  agent.sin_port = htons(port);
  agent.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::optional<Octets> answer;
  if (::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&agent), sizeof agent) > 0) {
    pollfd waiting{fd, POLLIN, 0};
    Octets buffer(65536);
    if (::poll(&waiting, 1, waitMs) == 1) {
      const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
      if (got > 0) answer = Octets(buffer.begin(), buffer.begin() + got);
    }
  }
  ::close(fd);
  return answer;
}

}  // namespace pellinor::testing
