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

#include "security/usm_message.h"
#include "support/arcs.h"
#include "support/answers.h"

namespace pellinor {

// Answers every request after a fixed delay, with the request's own request-id: SNMPv1 and SNMPv2c
// in the request's version, and SNMPv3 as one user with SHA-1 and AES-128 (discovery gets a report
// with its engine, a request that passes the digest gets the value signed and encrypted).
class DistantAgent {
 public:
  // A client has to use these same three values, so they are public for a benchmark to type into
  // its settings. The constructor makes the agent's keys from them.
  static constexpr const char* kUser = "bench";
  static constexpr const char* kAuthPassphrase = "bench authentication";
  static constexpr const char* kPrivPassphrase = "bench privacy";

  // When this returns, the port is known and requests can be taken. The passphrases are hashed
  // here, once, so that cost falls outside whatever a benchmark times afterwards.
  explicit DistantAgent(std::chrono::microseconds delay, std::string value = "Distant agent")
      : delay_(delay), value_(std::move(value)) {
    // Set before the keys below: localizing ties a key to this engine id, and a client that learns
    // another id would derive keys that do not match.
    engine_.engineId = {0x80, 0x00, 0x1f, 0x88, 0x04, 'b', 'e', 'n', 'c', 'h'};
    engine_.boots = 1;
    user_.name = kUser;
    user_.auth = AuthProtocol::Sha1;
    user_.priv = PrivProtocol::Aes128;
    user_.authKey = localizeKey(AuthProtocol::Sha1, passwordToKey(AuthProtocol::Sha1, kAuthPassphrase), engine_.engineId);
    // The privacy passphrase goes through the authentication hash too, as the user-based security
    // model has it. SHA-1 yields 20 octets where AES-128 takes 16, hence the further step.
    user_.privKey = privacyKey(AuthProtocol::Sha1, PrivProtocol::Aes128,
                               localizeKey(AuthProtocol::Sha1, passwordToKey(AuthProtocol::Sha1, kPrivPassphrase), engine_.engineId));
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is still 0, so bind picks a free port and getsockname writes it back into address.
    // Several agents can therefore run side by side.
    socklen_t size = sizeof address;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    // Started last, because the thread reads the socket, engine and user without a lock.
    thread_ = std::thread([this] { serve(); });
  }
  // The join comes before the close, so the thread never polls a closed descriptor. It can take
  // the 50 ms of one poll, or the rest of an answer under way.
  ~DistantAgent() {
    running_ = false;
    thread_.join();
    ::close(fd_);
  }
  std::uint16_t port() const { return port_; }

 private:
  // Tries the datagram as SNMPv3 first and falls back to the older versions if that fails. An
  // empty result means that nothing is sent, and the client runs into its timeout.
  Octets reply(const std::uint8_t* request, std::size_t size) {
    const Bytes octets(request, size);
    const Expected<V3Message> read = readV3Message(octets);
    if (!read.ok()) {
      const std::int64_t id = testing::requestIdOf(request, size);
      if (id < 0) return {};
      return testing::answer({.requestId = testing::integerContent(id),
                              .value = testing::tlv(kOctetString, testing::bytesOf(value_)),
                              .version = {static_cast<std::uint8_t>(testing::versionOf(request, size))}});
    }
    const V3Message& message = read.value();
    // Refreshed for each SNMPv3 message, in whole seconds since the agent was made, because
    // clients check an answer's engine time. Only the serving thread writes it.
    engine_.time = static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started_).count());
    const std::int32_t id = message.msgId;
    // No engine id marks discovery. The report goes out under an empty user, as the client cannot
    // have localized keys yet; its counter is a fixed 1 and counts nothing.
    if (message.engine.engineId.empty()) {
      const RequestPdu unknownEngine{.tag = kReport, .oid = arcsOf("1.3.6.1.6.3.15.1.1.4.0"), .value = {kCounter, {0x01}}};
      const Expected<Octets> report =
          buildV3Request({.msgId = id, .requestId = id, .pdu = unknownEngine, .contextName = "", .salt = 0}, engine_, {}, false);
      return report.ok() ? report.value() : Octets{};
    }
    // What was asked is not looked at: any request that authenticates and decrypts gets
    // sysDescr.0. The message id also serves as the answer's request-id, so a client should use
    // one number for both.
    if (!authenticates(user_, octets, message) || !openScopedPdu(user_, message).ok()) return {};
    const RequestPdu value{.tag = kGetResponse, .oid = arcsOf("1.3.6.1.2.1.1.1.0"),
                           .value = {kOctetString, testing::bytesOf(value_)}};
    // The salt goes up before each answer, starting at 1. AES privacy builds its initialization
    // vector from boots, time and salt, so a repeat within one second would reuse the key stream.
    const Expected<Octets> answer =
        buildV3Request({.msgId = id, .requestId = id, .pdu = value, .contextName = "", .salt = ++salt_}, engine_, user_, false);
    return answer.ok() ? answer.value() : Octets{};
  }

  // Takes one request at a time, and the delay holds up the next: with 1 ms, two requests arriving
  // together are answered after about 1 and 2 ms.
  void serve() {
    std::uint8_t request[2048];
    while (running_) {
      pollfd waiting{fd_, POLLIN, 0};
      // The timeout is there so that running_ is looked at again even when no request comes.
      if (::poll(&waiting, 1, 50) != 1) continue;
      sockaddr_in from{};
      socklen_t fromSize = sizeof from;
      const ssize_t n = ::recvfrom(fd_, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&from), &fromSize);
      if (n <= 0) continue;
      const Octets answer = reply(request, static_cast<std::size_t>(n));
      if (answer.empty()) continue;
      if (delay_.count() > 0) std::this_thread::sleep_for(delay_);
      ::sendto(fd_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), fromSize);
    }
  }

  using Clock = std::chrono::steady_clock;
  std::chrono::microseconds delay_;
  std::string value_;
  EngineState engine_;
  UsmUser user_;
  std::uint64_t salt_ = 0;
  Clock::time_point started_ = Clock::now();
  int fd_ = -1;
  std::uint16_t port_ = 0;
  // Atomic because the destroying thread clears it while the serving thread reads it.
  std::atomic<bool> running_{true};
  std::thread thread_;
};

}  // namespace pellinor
