// A loopback agent for walk benchmarks: one ifTable-like table of any size, made up object by
// object as it is asked for (a million objects cost no memory), answering Get, GetNext (SNMPv1
// and SNMPv2c) and GetBulk (SNMPv2c) for the community "public" from a thread of its own, as
// another process would. Answers are built with the project's BER writer.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "ber/ber_reader.h"
#include "ber/ber_tags.h"
#include "ber/ber_writer.h"
#include "ber/oid.h"

namespace pellinor {

class TableAgent {
 public:
  // ifTable's 22 columns, each `rows` deep: `objects` rounded up to whole rows.
  static constexpr std::uint32_t kColumns = 22;
  // 1.3.6.1.2.1.2.2.1, ifEntry: every object is ENTRY.column.index.
  static constexpr std::uint8_t kEntryContent[] = {0x2B, 0x06, 0x01, 0x02, 0x01, 0x02, 0x02, 0x01};
  static constexpr const char* kTableOid = "1.3.6.1.2.1.2.2";
  // Room for a GetBulk answer: what a UDP datagram holds, less a margin for the headers.
  static constexpr std::size_t kMostAnswerOctets = 65000;

  explicit TableAgent(std::size_t objects) : rows_(static_cast<std::uint32_t>((objects + kColumns - 1) / kColumns)) {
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
  ~TableAgent() {
    running_ = false;
    thread_.join();
    ::close(fd_);
  }
  TableAgent(const TableAgent&) = delete;
  TableAgent& operator=(const TableAgent&) = delete;

  std::uint16_t port() const { return port_; }
  std::size_t objects() const { return std::size_t{rows_} * kColumns; }
  std::size_t requestsAnswered() const { return answered_; }
  // At most this many repetitions in one GetBulk answer (0: as many as asked and fit), as an agent
  // may answer fewer than asked; the walkers go on from the last object they got.
  void setMostRepetitions(std::int64_t most) { mostRepetitions_ = most; }
  // Each answer leaves this long after its request came, as across a network.
  void setAnswerDelay(std::chrono::microseconds delay) { answerDelayUs_ = delay.count(); }

 private:
  // Object `n`, column by column as GetNext orders them, or nothing past the end.
  std::optional<std::size_t> objectAt(std::uint32_t column, std::uint32_t index) const {
    if (column < 1 || column > kColumns || index < 1 || index > rows_) return std::nullopt;
    return std::size_t{column - 1} * rows_ + (index - 1);
  }

  // The first object after `oid`, or nothing: the end of the agent's view.
  std::optional<std::size_t> nextAfter(const Arcs& oid) const {
    static const Arcs entry{1, 3, 6, 1, 2, 1, 2, 2, 1};
    const std::size_t common = std::min(oid.size(), entry.size());
    for (std::size_t i = 0; i < common; ++i) {
      if (oid[i] < entry[i]) return 0;
      if (oid[i] > entry[i]) return std::nullopt;
    }
    if (oid.size() <= entry.size() || oid[9] == 0) return 0;
    const std::uint32_t column = oid[9];
    if (column > kColumns) return std::nullopt;
    if (oid.size() == 10) return objectAt(column, 1);
    // ENTRY.c.i and anything under it lie before ENTRY.c.(i+1).
    const std::uint64_t index = std::uint64_t{oid[10]} + 1;
    if (index <= rows_) return objectAt(column, static_cast<std::uint32_t>(index));
    return column < kColumns ? objectAt(column + 1, 1) : std::nullopt;
  }

  std::optional<std::size_t> exactly(const Arcs& oid) const {
    static const Arcs entry{1, 3, 6, 1, 2, 1, 2, 2, 1};
    if (oid.size() != entry.size() + 2 || !std::equal(entry.begin(), entry.end(), oid.begin())) return std::nullopt;
    return objectAt(oid[9], oid[10]);
  }

  static void putUnsigned(BerWriter& writer, std::uint8_t tag, std::uint32_t value) {
    // An unsigned value is a two's complement INTEGER content: a leading zero where the top bit is set.
    writer.put(tag, integerContent(std::int64_t{value}).view());
  }

  // One variable binding of object `n`, with values of the sizes a switch's ifTable has.
  void putObject(BerWriter& writer, std::size_t n) const {
    const auto column = static_cast<std::uint32_t>(n / rows_ + 1);
    const auto index = static_cast<std::uint32_t>(n % rows_ + 1);
    const std::size_t binding = writer.open(kSequence);
    std::uint8_t name[sizeof kEntryContent + 1 + 5];
    std::copy(std::begin(kEntryContent), std::end(kEntryContent), name);
    name[sizeof kEntryContent] = static_cast<std::uint8_t>(column);
    std::uint8_t indexOctets[10];
    const std::size_t indexSize = subidentifierOctets(index, indexOctets);
    std::copy(indexOctets, indexOctets + indexSize, name + sizeof kEntryContent + 1);
    writer.put(kObjectIdentifier, Bytes(name, sizeof kEntryContent + 1 + indexSize));
    switch (column) {
      case 2: writer.put(kOctetString, "GigabitEthernet1/0/" + std::to_string(index)); break;
      case 3: writer.integer(6); break;  // ethernetCsmacd
      case 4: writer.integer(1500); break;
      case 5: putUnsigned(writer, kGauge, 1000000000); break;
      case 6: {
        const std::uint8_t mac[] = {0x00, 0x1a, 0x2b, static_cast<std::uint8_t>(index >> 16),
                                    static_cast<std::uint8_t>(index >> 8), static_cast<std::uint8_t>(index)};
        writer.put(kOctetString, Bytes(mac));
        break;
      }
      case 7: case 8: writer.integer(1); break;  // up
      case 9: putUnsigned(writer, kTimeTicks, 123456 + index); break;
      case 22: {
        const std::uint8_t zeroDotZero[] = {0x00};
        writer.put(kObjectIdentifier, Bytes(zeroDotZero));
        break;
      }
      case 1: writer.integer(index); break;
      default: putUnsigned(writer, kCounter, 0x80000000u + index * 977u);
    }
    writer.close(binding);
  }

  struct Request {
    std::int64_t version = 0, requestId = 0, nonRepeaters = 0, maxRepetitions = 0;
    std::uint8_t pdu = 0;
    std::vector<Arcs> names;
  };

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
    if (!body.integer("request-id", request.requestId) || !body.integer("non-repeaters", request.nonRepeaters) ||
        !body.integer("max-repetitions", request.maxRepetitions) || !body.expect(kSequence, "bindings", list))
      return false;
    BerReader bindings(list.content);
    while (!bindings.atEnd()) {
      Tlv binding, name;
      if (!bindings.expect(kSequence, "binding", binding)) return false;
      BerReader parts(binding.content);
      if (!parts.expect(kObjectIdentifier, "name", name)) return false;
      Expected<Arcs> arcs = decodeOid(name.content);
      if (!arcs.ok()) return false;
      request.names.push_back(std::move(arcs).value());
    }
    return !request.names.empty() && request.names.size() <= 128;
  }

  // The answer, or nothing for what this agent does not answer (another community, SNMPv3).
  Octets reply(Bytes datagram) const {
    Request request;
    if (!read(datagram, request) || request.version > kSnmpV2c) return {};
    const bool v1 = request.version == kSnmpV1;
    if (request.pdu != kGetRequest && request.pdu != kGetNextRequest && (request.pdu != kGetBulkRequest || v1)) return {};

    // Get and GetNext: what each name gives, first, as SNMPv1's error status depends on it.
    std::vector<std::optional<std::size_t>> found;
    std::int64_t errorIndex = 0;
    if (request.pdu != kGetBulkRequest) {
      for (std::size_t i = 0; i < request.names.size(); ++i) {
        found.push_back(request.pdu == kGetRequest ? exactly(request.names[i]) : nextAfter(request.names[i]));
        if (!found.back() && errorIndex == 0) errorIndex = static_cast<std::int64_t>(i + 1);
      }
    }
    // SNMPv1 has no exceptions: a name with nothing to give fails the request with noSuchName.
    const bool failed = v1 && errorIndex != 0;

    Octets out;
    out.reserve(kMostAnswerOctets + 512);
    BerWriter writer(out);
    const std::size_t message = writer.open(kSequence);
    writer.integer(request.version);
    writer.put(kOctetString, "public");
    const std::size_t pdu = writer.open(kGetResponse);
    writer.integer(request.requestId);
    writer.integer(failed ? kNoSuchName : kNoError);
    writer.integer(failed ? errorIndex : 0);
    const std::size_t list = writer.open(kSequence);
    const auto putAbsent = [&](const Arcs& name, std::uint8_t exception) {
      const std::size_t binding = writer.open(kSequence);
      writer.put(kObjectIdentifier, Bytes(oidContent(name)));
      writer.put(v1 ? kNull : exception, Bytes{});
      writer.close(binding);
    };
    if (request.pdu == kGetBulkRequest) {
      const auto nonRepeaters = static_cast<std::size_t>(
          std::clamp<std::int64_t>(request.nonRepeaters, 0, static_cast<std::int64_t>(request.names.size())));
      for (std::size_t i = 0; i < nonRepeaters; ++i) {
        const std::optional<std::size_t> next = nextAfter(request.names[i]);
        if (next) putObject(writer, *next); else putAbsent(request.names[i], kEndOfMibView);
      }
      std::int64_t repetitions = std::max<std::int64_t>(0, request.maxRepetitions);
      if (mostRepetitions_ > 0) repetitions = std::min<std::int64_t>(repetitions, mostRepetitions_);
      std::vector<std::optional<std::size_t>> at;
      for (std::size_t i = nonRepeaters; i < request.names.size(); ++i) at.push_back(nextAfter(request.names[i]));
      for (std::int64_t r = 0; r < repetitions && out.size() < kMostAnswerOctets - 200; ++r) {
        bool any = false;
        for (std::size_t i = 0; i < at.size(); ++i) {
          if (at[i]) {
            putObject(writer, *at[i]);
            any = true;
            at[i] = *at[i] + 1 < objects() ? std::optional<std::size_t>(*at[i] + 1) : std::nullopt;
          } else {
            putAbsent(request.names[nonRepeaters + i], kEndOfMibView);
          }
        }
        if (!any) break;  // every repeater is past the end: more would say the same
      }
    } else {
      for (std::size_t i = 0; i < request.names.size(); ++i) {
        if (found[i] && !failed) putObject(writer, *found[i]);
        else putAbsent(request.names[i], request.pdu == kGetRequest ? kNoSuchInstance : kEndOfMibView);
      }
    }
    writer.close(list);
    writer.close(pdu);
    writer.close(message);
    return out;
  }

  void serve() {
    std::uint8_t request[65536];
    while (running_) {
      pollfd waiting{fd_, POLLIN, 0};
      if (::poll(&waiting, 1, 50) != 1) continue;
      sockaddr_in from{};
      socklen_t fromSize = sizeof from;
      const ssize_t n = ::recvfrom(fd_, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&from), &fromSize);
      if (n <= 0) continue;
      const Octets answer = reply(Bytes(request, static_cast<std::size_t>(n)));
      if (answer.empty()) continue;
      if (const std::int64_t delay = answerDelayUs_; delay > 0) std::this_thread::sleep_for(std::chrono::microseconds(delay));
      ::sendto(fd_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), fromSize);
      ++answered_;
    }
  }

  std::uint32_t rows_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<std::int64_t> mostRepetitions_{0};
  std::atomic<std::int64_t> answerDelayUs_{0};
  std::atomic<std::size_t> answered_{0};
  std::atomic<bool> running_{true};
  std::thread thread_;
};

}  // namespace pellinor
