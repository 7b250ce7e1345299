// Our codec against Debian's net-snmp library doing the same work, side by side in one binary.
// net-snmp is only the yardstick here; the program never links it.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include "request/snmp_request.h"
#include "response/snmp_response.h"
#include "support/answers.h"

// Every heap allocation in this process, C++ and C alike, goes through glibc's malloc; counting
// it there lets a benchmark report how many allocations its work made.
namespace {
std::atomic<long> heapAllocations{0};
}

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);

void* malloc(std::size_t size) {
  heapAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
  heapAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(count, size);
}
void* realloc(void* pointer, std::size_t size) {
  heapAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(pointer, size);
}
void free(void* pointer) { __libc_free(pointer); }
}

namespace {

using namespace pellinor::testing;

Octets sysDescrAnswer(const std::string& description) {
  return answer({.value = tlv(0x04, bytesOf(description))});
}

const std::string kTypical = "Linux core-sw-01 5.10.0 x86_64";  // 29 characters
std::string longDescription() {
  std::string text;
  while (text.size() < 250) text += "Cisco IOS Software, C2960X Software, Version 15.2(7)E4\r\n";
  return text.substr(0, 250);
}

pellinor::Peer agent() {
  pellinor::Peer peer;
  peer.address = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1};
  peer.port = 161;
  return peer;
}

struct NetSnmp {
  NetSnmp() {
    setenv("MIBS", "", 1);  // numeric identifiers only, as ours
    init_snmp("pellinor-bench");
    snmp_sess_init(&session);
    session.version = SNMP_VERSION_1;
    session.community = reinterpret_cast<u_char*>(const_cast<char*>("public"));
    session.community_len = 6;
  }
  netsnmp_session session{};
};

NetSnmp& netSnmp() {
  static NetSnmp instance;
  return instance;
}

void countAllocations(benchmark::State& state, long before) {
  state.counters["heap_allocs"] =
      static_cast<double>(heapAllocations.load() - before) / static_cast<double>(state.iterations());
}

void BuildRequest_Pellinor(benchmark::State& state) {
  pellinor::SendBuffer buffer{};
  const long before = heapAllocations.load();
  for (auto _ : state) {
    const auto result = pellinor::snmpEncode("public", "1.3.6.1.2.1.1.1.0", pellinor::kGetRequestTag, 1, buffer);
    benchmark::DoNotOptimize(result.messageSize);
    benchmark::DoNotOptimize(buffer.data());
  }
  countAllocations(state, before);
}

void BuildRequest_NetSnmp(benchmark::State& state) {
  NetSnmp& lib = netSnmp();
  const long before = heapAllocations.load();
  for (auto _ : state) {
    oid name[MAX_OID_LEN];
    size_t nameLength = MAX_OID_LEN;
    read_objid("1.3.6.1.2.1.1.1.0", name, &nameLength);
    netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GET);
    pdu->reqid = 1;
    snmp_add_null_var(pdu, name, nameLength);
    u_char* packet = nullptr;
    size_t packetLength = 0;
    size_t offset = 0;
    snmp_build(&packet, &packetLength, &offset, &lib.session, pdu);
    benchmark::DoNotOptimize(packet);
    SNMP_FREE(packet);
    snmp_free_pdu(pdu);
  }
  countAllocations(state, before);
}

void DecodeAnswer_Pellinor(benchmark::State& state, const std::string& description) {
  const Octets datagram = sysDescrAnswer(description);
  const pellinor::PendingRequest asked{1, agent()};
  const long before = heapAllocations.load();
  for (auto _ : state) {
    const auto decoded = pellinor::snmpParse(pellinor::Bytes(datagram.data(), datagram.size()), agent(), asked);
    benchmark::DoNotOptimize(decoded.responses.data());
  }
  countAllocations(state, before);
}

void DecodeAnswer_NetSnmp(benchmark::State& state, const std::string& description) {
  NetSnmp& lib = netSnmp();
  Octets datagram = sysDescrAnswer(description);
  char text[1024];
  const long before = heapAllocations.load();
  for (auto _ : state) {
    netsnmp_pdu* pdu = static_cast<netsnmp_pdu*>(calloc(1, sizeof(netsnmp_pdu)));
    snmp_parse(nullptr, &lib.session, pdu, datagram.data(), datagram.size());
    if (pdu->variables) {
      snprint_value(text, sizeof text, pdu->variables->name, pdu->variables->name_length, pdu->variables);
    }
    benchmark::DoNotOptimize(text);
    snmp_free_pdu(pdu);
  }
  countAllocations(state, before);
}

BENCHMARK(BuildRequest_Pellinor);
BENCHMARK(BuildRequest_NetSnmp);
BENCHMARK_CAPTURE(DecodeAnswer_Pellinor, sysDescr29, kTypical);
BENCHMARK_CAPTURE(DecodeAnswer_NetSnmp, sysDescr29, kTypical);
BENCHMARK_CAPTURE(DecodeAnswer_Pellinor, sysDescr250CrLf, longDescription());
BENCHMARK_CAPTURE(DecodeAnswer_NetSnmp, sysDescr250CrLf, longDescription());

// Checks, once, that both sides really decode the answers being timed.
struct SanityCheck {
  SanityCheck() {
    for (const std::string& description : {kTypical, longDescription()}) {
      Octets datagram = sysDescrAnswer(description);
      netsnmp_pdu* pdu = static_cast<netsnmp_pdu*>(calloc(1, sizeof(netsnmp_pdu)));
      char text[1024] = {};
      if (snmp_parse(nullptr, &netSnmp().session, pdu, datagram.data(), datagram.size()) != 0 || !pdu->variables ||
          snprint_value(text, sizeof text, pdu->variables->name, pdu->variables->name_length, pdu->variables) <= 0 ||
          std::string(text).find(description.substr(0, 20)) == std::string::npos) {
        std::fprintf(stderr, "net-snmp did not decode the answer: %s\n", text);
        std::exit(1);
      }
      snmp_free_pdu(pdu);
      const pellinor::PendingRequest asked{1, agent()};
      if (pellinor::snmpParse(pellinor::Bytes(datagram.data(), datagram.size()), agent(), asked).responses !=
          description) {
        std::fprintf(stderr, "our decoder did not decode the answer\n");
        std::exit(1);
      }
    }
  }
} sanityCheck;

}  // namespace

BENCHMARK_MAIN();
