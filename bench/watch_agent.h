// A loopback agent for the watch's benchmarks: sysDescr.0, sysUpTime.0 and ifInOctets.1 to 8, whose
// counters grow at known rates (interface n at n × 125,000 octets a second, n Mbit/s), answering Get
// and GetNext (SNMPv1 and SNMPv2c, community "public") from a thread of its own, as another process
// would. It notes when it sent its last answer, on the steady clock the window's side reads too,
// and its thread's CPU time can be read apart from the process's.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ber/ber_reader.h"
#include "ber/ber_tags.h"
#include "ber/ber_writer.h"
#include "ber/oid.h"

namespace pellinor {

// Answers SNMP requests over a loopback UDP socket from fixed objects whose values are computed
// from the time since construction. The constructor builds the object list, binds the socket and
// starts the thread; from then on serve() takes one datagram at a time, reply() decodes it with
// read(), looks each name up and encodes the response. Objects are known by their index in the
// list, which the lookups return and putObject() turns into a value. The list and socket are set
// before the thread starts, and what changes afterwards and is shared between threads is atomic,
// so no lock is used.
class WatchAgent {
 public:
  static constexpr int kInterfaces = 8;
  static constexpr const char* kSysDescr = "Watch benchmark agent";
  // Interface n's ifInOctets grows by n times this a second.
  static constexpr std::uint64_t kOctetsPerSecond = 125000;

  WatchAgent() {
    objects_.push_back({1, 3, 6, 1, 2, 1, 1, 1, 0});  // sysDescr.0
    objects_.push_back({1, 3, 6, 1, 2, 1, 1, 3, 0});  // sysUpTime.0
    // Interface n lands at index n + 1, so interfaces 1 to 8 take indexes 2 to 9; putObject()
    // relies on this. Appending in ascending order also keeps the list sorted for nextAfter().
    for (std::uint32_t n = 1; n <= kInterfaces; ++n) objects_.push_back({1, 3, 6, 1, 2, 1, 2, 2, 1, 10, n});
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    // The port stays zero, so the system picks a free one; getsockname() then reads back which it
    // was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    // Started last, because serve() uses the socket and the object list at once.
    thread_ = std::thread([this] { serve(); });
  }
  ~WatchAgent() {
    // The thread sees the flag at the latest when its 50 ms poll runs out, so destruction can take
    // about that long. The socket is closed only after the join, while nothing polls it.
    running_ = false;
    thread_.join();
    ::close(fd_);
  }
  WatchAgent(const WatchAgent&) = delete;
  WatchAgent& operator=(const WatchAgent&) = delete;

  std::uint16_t port() const { return port_; }
  std::size_t requestsAnswered() const { return answered_; }
  // When the last answer was handed to the socket.
  std::chrono::steady_clock::time_point lastSent() const {
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(lastSentTicks_.load()));
  }
  // The agent thread's CPU time so far, in seconds: what the process's own figure must leave out.
  double threadCpuSeconds() {
    // The clock belongs to a thread not yet joined, so this holds until the destructor runs. A
    // failure reads as 0 seconds.
    clockid_t clock{};
    timespec used{};
    if (pthread_getcpuclockid(thread_.native_handle(), &clock) != 0 || clock_gettime(clock, &used) != 0) return 0;
    return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
  }

 private:
  struct Request {
    std::int64_t version = 0, requestId = 0;
    std::uint8_t pdu = 0;
    std::vector<Arcs> names;
  };

  // Returns false at the first field that doesn't fit, possibly with the request partly filled, so
  // the caller must then drop it.
  static bool read(Bytes datagram, Request& request) {
    BerReader outer(datagram);
    Tlv message, community, pdu, list;
    if (!outer.expect(kSequence, "message", message)) return false;
    BerReader fields(message.content);
    if (!fields.integer("version", request.version) || !fields.expect(kOctetString, "community", community) ||
        !fields.next(pdu))
      return false;
    if (std::string(community.content.begin(), community.content.end()) != "public") return false;
    request.pdu = pdu.tag;
    BerReader body(pdu.content);
    // Read only to step past them to the bindings; their values are not used.
    std::int64_t errorStatus = 0, errorIndex = 0;
    if (!body.integer("request-id", request.requestId) || !body.integer("error-status", errorStatus) ||
        !body.integer("error-index", errorIndex) || !body.expect(kSequence, "bindings", list))
      return false;
    BerReader bindings(list.content);
    while (!bindings.atEnd()) {
      Tlv binding, name;
      if (!bindings.expect(kSequence, "binding", binding)) return false;
      // Only the name is taken from each binding; whatever value follows it is ignored.
      BerReader parts(binding.content);
      if (!parts.expect(kObjectIdentifier, "name", name)) return false;
      Expected<Arcs> arcs = decodeOid(name.content);
      if (!arcs.ok()) return false;
      request.names.push_back(std::move(arcs).value());
    }
    return !request.names.empty() && request.names.size() <= 16;
  }

  std::optional<std::size_t> exactly(const Arcs& name) const {
    const auto at = std::find(objects_.begin(), objects_.end(), name);
    return at == objects_.end() ? std::nullopt : std::optional<std::size_t>(at - objects_.begin());
  }
  // The objects are kept in GetNext's order.
  std::optional<std::size_t> nextAfter(const Arcs& name) const {
    // The first object strictly greater than the name, which needn't exist itself: sysDescr.0
    // gives index 1, and the last interface's counter gives nothing.
    const auto at = std::upper_bound(objects_.begin(), objects_.end(), name);
    return at == objects_.end() ? std::nullopt : std::optional<std::size_t>(at - objects_.begin());
  }

  // Index 0 is the text, 1 the uptime in hundredths of a second, and n from 2 up the counter of
  // interface n - 1. After 10 seconds index 3, interface 2, reads 10 × 250,000 = 2,500,000.
  void putObject(BerWriter& writer, std::size_t n, double seconds) const {
    const std::size_t binding = writer.open(kSequence);
    writer.put(kObjectIdentifier, Bytes(oidContent(objects_[n])));
    if (n == 0) {
      writer.put(kOctetString, kSysDescr);
    } else {
      // Counter32 and TimeTicks wrap at 2^32; an unsigned value is a two's complement INTEGER content.
      const std::uint64_t value = n == 1 ? static_cast<std::uint64_t>(seconds * 100)
                                         : static_cast<std::uint64_t>(seconds * double((n - 1) * kOctetsPerSecond));
      writer.put(n == 1 ? kTimeTicks : kCounter, integerContent(static_cast<std::int64_t>(value & 0xFFFFFFFFu)).view());
    }
    writer.close(binding);
  }

  // An empty result means no answer is to be sent, and serve() skips it.
  Octets reply(Bytes datagram) const {
    Request request;
    if (!read(datagram, request) || request.version > kSnmpV2c) return {};
    if (request.pdu != kGetRequest && request.pdu != kGetNextRequest) return {};
    const bool v1 = request.version == kSnmpV1;
    std::vector<std::optional<std::size_t>> found;
    std::int64_t errorIndex = 0;
    for (std::size_t i = 0; i < request.names.size(); ++i) {
      found.push_back(request.pdu == kGetRequest ? exactly(request.names[i]) : nextAfter(request.names[i]));
      // Positions count from 1 and the first miss is kept: with the second and third of three
      // names missing, this stays 2.
      if (!found.back() && errorIndex == 0) errorIndex = static_cast<std::int64_t>(i + 1);
    }
    // One missing name fails a whole SNMPv1 request, whereas SNMPv2c reports it in that name's own
    // binding and keeps the error status clear.
    const bool failed = v1 && errorIndex != 0;
    // Taken once, so all values in one answer belong to the same instant.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();

    Octets out;
    BerWriter writer(out);
    const std::size_t message = writer.open(kSequence);
    writer.integer(request.version);
    writer.put(kOctetString, "public");
    const std::size_t pdu = writer.open(kGetResponse);
    writer.integer(request.requestId);
    writer.integer(failed ? kNoSuchName : kNoError);
    writer.integer(failed ? errorIndex : 0);
    const std::size_t list = writer.open(kSequence);
    for (std::size_t i = 0; i < request.names.size(); ++i) {
      if (found[i] && !failed) {
        putObject(writer, *found[i], seconds);
        continue;
      }
      // Reached for every name of a failed SNMPv1 request, found or not, which echoes the names
      // with null values; in SNMPv2c only for the names that were missing.
      const std::size_t binding = writer.open(kSequence);
      writer.put(kObjectIdentifier, Bytes(oidContent(request.names[i])));
      writer.put(v1 ? kNull : (request.pdu == kGetRequest ? kNoSuchInstance : kEndOfMibView), Bytes{});
      writer.close(binding);
    }
    writer.close(list);
    writer.close(pdu);
    writer.close(message);
    return out;
  }

  void serve() {
    // Larger than any UDP payload over IPv4, so no request is cut short.
    std::uint8_t request[65536];
    while (running_) {
      pollfd waiting{fd_, POLLIN, 0};
      // The timeout lets the loop look at the running flag again when no requests come; a poll
      // error takes the same path.
      if (::poll(&waiting, 1, 50) != 1) continue;
      sockaddr_in from{};
      socklen_t fromSize = sizeof from;
      const ssize_t n = ::recvfrom(fd_, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&from), &fromSize);
      if (n <= 0) continue;
      const Octets answer = reply(Bytes(request, static_cast<std::size_t>(n)));
      if (answer.empty()) continue;
      // Stored before the send, so whoever receives this answer finds its time already noted.
      lastSentTicks_ = std::chrono::steady_clock::now().time_since_epoch().count();
      ::sendto(fd_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), fromSize);
      ++answered_;
    }
  }

  std::vector<Arcs> objects_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  int fd_ = -1;
  std::uint16_t port_ = 0;
  // Kept as a raw tick count so it fits an atomic integer; lastSent() turns it back into a time
  // point. Until the first answer it is the clock's epoch.
  std::atomic<std::int64_t> lastSentTicks_{0};
  std::atomic<std::size_t> answered_{0};
  std::atomic<bool> running_{true};
  std::thread thread_;
};

}  // namespace pellinor
