// Our codec against Debian's net-snmp library doing the same work, side by side in one binary.
// net-snmp is only the yardstick here; the program never links it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include "mib/answer_text.h"
#include "request/snmp_request.h"
#include "support/arcs.h"
#include "response/snmp_response.h"
#include "security/usm_message.h"
#include "security/usm_receive.h"
#include "support/answers.h"

// Every heap allocation in this process, C++ and C alike, goes through glibc's malloc; counting
// it there lets a benchmark report how many allocations its work made.
namespace {
// Constant-initialised, so it is ready for allocations made while other static objects are still
// being constructed. Relaxed additions are enough: only the total matters, and no other data is
// published through it.
std::atomic<long> heapAllocations{0};
}

extern "C" {
// glibc's own entry points to its allocator. The replacements below must forward to these names:
// calling malloc from inside malloc would recurse without end.
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);

// The count rises before the allocation is tried, so a request that fails is counted as well.
void* malloc(std::size_t size) {
  heapAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
  heapAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(count, size);
}
// Each call counts as one allocation, even when glibc can resize the block where it stands.
void* realloc(void* pointer, std::size_t size) {
  heapAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(pointer, size);
}
// Frees are passed on uncounted: the figure reported is allocations made, not blocks still held.
void free(void* pointer) { __libc_free(pointer); }
}

namespace {

using namespace pellinor::testing;

// Wraps the text as an OCTET STRING value and leaves the other fields of the answer at the
// helper's defaults. Those defaults have to suit the request with id 1 that the decoders are told
// about; SanityCheck ends the program if they do not.
Octets sysDescrAnswer(const std::string& description) {
  return answer({.value = tlv(pellinor::kOctetString, bytesOf(description))});
}

// Initialised before sanityCheck, which reads it, because objects in one source file are
// constructed in the order they are defined. Keep it above that object.
const std::string kTypical = "Linux core-sw-01 5.10.0 x86_64";  // 29 characters
std::string longDescription() {
  std::string text;
  while (text.size() < 250) text += "Cisco IOS Software, C2960X Software, Version 15.2(7)E4\r\n";
  // One line of the text is 56 characters with its CR LF, so the loop stops after five, at 280.
  // The cut to 250 leaves four whole lines (224) and 26 characters of the fifth, so the text holds
  // line breaks but does not end in one.
  return text.substr(0, 250);
}

// Used both as the peer a request was sent to and as the sender of the datagram being parsed, so
// the two agree in each decode.
pellinor::Peer agent() {
  pellinor::Peer peer;
  peer.address = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1};
  peer.port = 161;
  return peer;
}

// Sets up the library and a plain session structure that is never opened, so no socket is made;
// the version 1 benchmarks hand it straight to the build and parse functions.
struct NetSnmp {
  NetSnmp() {
    // Has to come before init_snmp, which reads this variable when it loads MIB modules.
    setenv("MIBS", "", 1);  // numeric identifiers only, as ours
    init_snmp("pellinor-bench");
    snmp_sess_init(&session);
    session.version = SNMP_VERSION_1;
    // The session only points at the literal, and the cast is there because the field is not
    // const. The length of 6 leaves out the terminating zero.
    session.community = reinterpret_cast<u_char*>(const_cast<char*>("public"));
    session.community_len = 6;
  }
  netsnmp_session session{};
};

// Built on the first call and kept for the life of the process, so init_snmp runs once however
// many benchmarks ask. SanityCheck makes that first call, which keeps the start-up cost out of the
// timings.
NetSnmp& netSnmp() {
  static NetSnmp instance;
  return instance;
}

// Divides the growth of the counter since `before` by the iterations: 3000 allocations over 1000
// iterations show as 3. The counter covers the whole process, so callers take `before` after their
// setup, just ahead of the loop.
void countAllocations(benchmark::State& state, long before) {
  state.counters["heap_allocs"] =
      static_cast<double>(heapAllocations.load() - before) / static_cast<double>(state.iterations());
}

// The identifier is turned into arcs once, and one buffer serves every iteration, so the loop
// holds the encoding alone.
void BuildRequest_Pellinor(benchmark::State& state) {
  pellinor::SendBuffer buffer{};
  const pellinor::Arcs oid = pellinor::arcsOf("1.3.6.1.2.1.1.1.0");
  const long before = heapAllocations.load();
  for (auto _ : state) {
    const auto result = pellinor::snmpEncode("public", oid, pellinor::kGetRequest, 1, buffer);
    // DoNotOptimize makes the result count as used; without it the compiler could drop work whose
    // outcome nobody reads.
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
    // Goes in as the room in `name`, in arcs, and comes back as the number read, so it must be
    // reset to the full size for each call.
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
  // The request id and the peer that the parser is given to judge the answer against.
  const pellinor::PendingRequest asked{1, agent()};
  const long before = heapAllocations.load();
  for (auto _ : state) {
    const auto decoded = pellinor::snmpParse(pellinor::Bytes(datagram.data(), datagram.size()), agent(), asked);
    // Decoded and put into words, as the window shows it.
    const std::string shown = pellinor::responsesText(decoded);
    benchmark::DoNotOptimize(shown.data());
  }
  countAllocations(state, before);
}

void DecodeAnswer_NetSnmp(benchmark::State& state, const std::string& description) {
  NetSnmp& lib = netSnmp();
  Octets datagram = sysDescrAnswer(description);
  char text[1024];
  const long before = heapAllocations.load();
  for (auto _ : state) {
    // snmp_parse fills a PDU the caller supplies, which must start zeroed. It comes from calloc
    // because snmp_free_pdu releases it with free, and it counts as one of the iteration's
    // allocations.
    netsnmp_pdu* pdu = static_cast<netsnmp_pdu*>(calloc(1, sizeof(netsnmp_pdu)));
    snmp_parse(nullptr, &lib.session, pdu, datagram.data(), datagram.size());
    // Without a variable in the PDU there is no value to print, and its name could not be read.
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
// The macro puts the argument inside the function it registers, so longDescription() is evaluated
// each time the benchmark is run, before its allocation count begins.
BENCHMARK_CAPTURE(DecodeAnswer_Pellinor, sysDescr250CrLf, longDescription());
BENCHMARK_CAPTURE(DecodeAnswer_NetSnmp, sysDescr250CrLf, longDescription());

// SNMPv3, SHA-1 and AES-128: building and protecting a GetRequest, and checking and opening the
// signed, encrypted answer down to the text for the responses box. The same with AES-192 and
// AES-256 under Cisco's (Reeder's) key extension, against net-snmp's AES-192-C and AES-256-C, and
// with 3DES, ours alone: Debian's net-snmp has no 3DES.
const pellinor::Octets kEngineId = {0x80, 0x00, 0x1f, 0x88, 0x04, 'b', 'e', 'n', 'c', 'h'};
constexpr const char* kV3User = "bench";
constexpr const char* kAuthPassphrase = "bench authentication";
constexpr const char* kPrivPassphrase = "bench privacy";
// Used for our engine state, for the answer's header and for net-snmp's session alike, so neither
// side has to learn them from an engine first.
constexpr std::uint32_t kBoots = 3, kTime = 1000;

// net-snmp keeps one user per engine and name, whichever session made it: each privacy protocol
// has a user of its own.
std::string v3UserName(pellinor::PrivProtocol privacy) {
  // Aes192Cisco gives "bench-aes192c", while AES-128 takes the default and stays "bench". A
  // protocol added without a case would share the AES-128 user, whose keys net-snmp would then mix
  // up with its own.
  switch (privacy) {
    case pellinor::PrivProtocol::Aes192Cisco: return std::string(kV3User) + "-aes192c";
    case pellinor::PrivProtocol::Aes256Cisco: return std::string(kV3User) + "-aes256c";
    case pellinor::PrivProtocol::TripleDes: return std::string(kV3User) + "-3des";
    default: return kV3User;
  }
}

// Each passphrase is hashed to a key and then localised to kEngineId, so the user works with that
// engine alone. Deriving keys from passphrases is slow by design, which is why the benchmarks call
// this before their loops.
pellinor::UsmUser v3User(pellinor::PrivProtocol privacy = pellinor::PrivProtocol::Aes128) {
  using namespace pellinor;
  UsmUser user;
  user.name = v3UserName(privacy);
  user.auth = AuthProtocol::Sha1;
  user.priv = privacy;
  user.authKey = localizeKey(AuthProtocol::Sha1, passwordToKey(AuthProtocol::Sha1, kAuthPassphrase), kEngineId);
  // SHA-1 yields 20 octets: enough for the 16 of AES-128, but short of the 24 of AES-192 and the
  // 32 of AES-256. The protocol and engine id are passed on so that privacyKey can extend the key
  // where needed.
  user.privKey = privacyKey(AuthProtocol::Sha1, privacy,
                            localizeKey(AuthProtocol::Sha1, passwordToKey(AuthProtocol::Sha1, kPrivPassphrase), kEngineId),
                            kEngineId);
  return user;
}

// The agent's answer to message 1, as snmpd would send it.
pellinor::Octets v3Answer(pellinor::PrivProtocol privacy = pellinor::PrivProtocol::Aes128) {
  const pellinor::RequestPdu answer{.tag = pellinor::kGetResponse, .oid = pellinor::arcsOf("1.3.6.1.2.1.1.1.0"),
                                    .value = {pellinor::kOctetString, bytesOf(kTypical)}};
  // Our own request builder makes the answer too, given a PDU with the response tag and a value.
  // Both ids are 1, to match the PendingRequest the openers use.
  const auto built = pellinor::buildV3Request({.msgId = 1, .requestId = 1, .pdu = answer, .contextName = "", .salt = 77},
                                              {kEngineId, kBoots, kTime}, v3User(privacy), false);
  return built.value();
}

// net-snmp with the same user, keyed to the same engine, as a session that never sends.
struct NetSnmpV3 {
  // Opens a session whose user, keys and engine data are all supplied by hand. `setup` can be a
  // local because snmp_sess_open copies what it needs, and the handle stays open until the process
  // ends.
  NetSnmpV3(pellinor::PrivProtocol privacy, oid* privacyProtocol, std::size_t privacyProtocolLength)
      : userName(v3UserName(privacy)) {
    // The library must be initialised before a session is opened.
    netSnmp();
    netsnmp_session setup;
    snmp_sess_init(&setup);
    setup.peername = const_cast<char*>("udp:127.0.0.1:9");
    setup.version = SNMP_VERSION_3;
    // Without this flag, opening a version 3 session sends a probe to discover the engine and
    // waits for a reply that would not come.
    setup.flags |= SNMP_FLAGS_DONT_PROBE;
    setup.securityName = userName.data();
    setup.securityNameLen = userName.size();
    setup.securityLevel = SNMP_SEC_LEVEL_AUTHPRIV;
    setup.securityEngineID = const_cast<u_char*>(kEngineId.data());
    setup.securityEngineIDLen = kEngineId.size();
    setup.contextEngineID = const_cast<u_char*>(kEngineId.data());
    setup.contextEngineIDLen = kEngineId.size();
    setup.engineBoots = kBoots;
    setup.engineTime = kTime;
    setup.securityAuthProto = usmHMACSHA1AuthProtocol;
    setup.securityAuthProtoLen = OID_LENGTH(usmHMACSHA1AuthProtocol);
    // In and out: the size of the key buffer before generate_Ku, the length of the key after it.
    // The privacy key's length below works the same way.
    setup.securityAuthKeyLen = USM_AUTH_KU_LEN;
    generate_Ku(setup.securityAuthProto, static_cast<u_int>(setup.securityAuthProtoLen),
                reinterpret_cast<const u_char*>(kAuthPassphrase), std::strlen(kAuthPassphrase), setup.securityAuthKey,
                &setup.securityAuthKeyLen);
    setup.securityPrivProto = privacyProtocol;
    setup.securityPrivProtoLen = privacyProtocolLength;
    setup.securityPrivKeyLen = USM_PRIV_KU_LEN;
    // The privacy passphrase is hashed with the authentication protocol's hash, as in v3User.
    // These keys are not yet tied to an engine; the library localises them to securityEngineID
    // when it creates the user.
    generate_Ku(setup.securityAuthProto, static_cast<u_int>(setup.securityAuthProtoLen),
                reinterpret_cast<const u_char*>(kPrivPassphrase), std::strlen(kPrivPassphrase), setup.securityPrivKey,
                &setup.securityPrivKeyLen);
    handle = snmp_sess_open(&setup);
    // Stays null when the open failed; checkV3AgainstNetSnmp tests for that before anything uses
    // the session.
    session = handle ? snmp_sess_session(handle) : nullptr;
  }
  std::string userName;
  // The library's opaque handle, which snmp_parse takes as its session list; `session` below
  // points at the ordinary session structure inside it.
  void* handle = nullptr;
  netsnmp_session* session = nullptr;
};

// The privacy protocols both sides have, each with net-snmp's session made once.
constexpr pellinor::PrivProtocol kSharedPrivacy[] = {pellinor::PrivProtocol::Aes128, pellinor::PrivProtocol::Aes192Cisco,
                                                     pellinor::PrivProtocol::Aes256Cisco};

// The first call opens all three sessions, whichever protocol it asks for. Any protocol without a
// case gets the AES-128 session, so ask only for those in kSharedPrivacy.
NetSnmpV3& netSnmpV3(pellinor::PrivProtocol privacy = pellinor::PrivProtocol::Aes128) {
  using pellinor::PrivProtocol;
  static NetSnmpV3 aes128(PrivProtocol::Aes128, usmAESPrivProtocol, OID_LENGTH(usmAESPrivProtocol));
  static NetSnmpV3 aes192Cisco(PrivProtocol::Aes192Cisco, usmAES192CiscoPrivProtocol, OID_LENGTH(usmAES192CiscoPrivProtocol));
  static NetSnmpV3 aes256Cisco(PrivProtocol::Aes256Cisco, usmAES256CiscoPrivProtocol, OID_LENGTH(usmAES256CiscoPrivProtocol));
  switch (privacy) {
    case pellinor::PrivProtocol::Aes192Cisco: return aes192Cisco;
    case pellinor::PrivProtocol::Aes256Cisco: return aes256Cisco;
    default: return aes128;
  }
}

// What snmp_send fills in from the session before it builds.
netsnmp_pdu* v3Pdu(const oid* name, size_t nameLength) {
  netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GET);
  snmp_add_null_var(pdu, name, nameLength);
  // snmp_build chooses the message format from the PDU's version, so the session being version 3
  // is not enough.
  pdu->version = SNMP_VERSION_3;
  pdu->securityModel = SNMP_SEC_MODEL_USM;
  pdu->securityLevel = SNMP_SEC_LEVEL_AUTHPRIV;
  pdu->reqid = pdu->msgid = 1;
  return pdu;
}

// The user's keys are ready before the loop, while the identifier is parsed inside it, as
// net-snmp's side does with read_objid.
void BuildV3_Pellinor(benchmark::State& state, pellinor::PrivProtocol privacy) {
  const pellinor::UsmUser user = v3User(privacy);
  const pellinor::EngineState engine{kEngineId, kBoots, kTime};
  std::int32_t id = 1;
  const long before = heapAllocations.load();
  for (auto _ : state) {
    const auto built = pellinor::buildV3Request(
        {.msgId = id, .requestId = id, .pdu = {.oid = pellinor::arcsOf("1.3.6.1.2.1.1.1.0")}, .contextName = "", .salt = static_cast<std::uint64_t>(id)},
        engine, user, false);
    // The id also serves as the salt, so each message is encrypted with a fresh one, as successive
    // real requests would be.
    ++id;
    benchmark::DoNotOptimize(built.value().data());
  }
  countAllocations(state, before);
}

void BuildV3_NetSnmp(benchmark::State& state, pellinor::PrivProtocol privacy) {
  NetSnmpV3& lib = netSnmpV3(privacy);
  const long before = heapAllocations.load();
  for (auto _ : state) {
    oid name[MAX_OID_LEN];
    size_t nameLength = MAX_OID_LEN;
    read_objid("1.3.6.1.2.1.1.1.0", name, &nameLength);
    netsnmp_pdu* pdu = v3Pdu(name, nameLength);
    // Starting from null makes snmp_build allocate the packet in each iteration, so that cost
    // belongs to the figure; SNMP_FREE below gives it back.
    u_char* packet = nullptr;
    size_t packetLength = 0;
    size_t offset = 0;
    // Stops the benchmark with an error, since a build that gives up early would otherwise be
    // reported as a very fast one.
    if (snmp_build(&packet, &packetLength, &offset, lib.session, pdu) != 0) state.SkipWithError("snmp_build failed");
    benchmark::DoNotOptimize(packet);
    SNMP_FREE(packet);
    snmp_free_pdu(pdu);
  }
  countAllocations(state, before);
}

// Times checking the signature, decrypting, decoding and wording the answer. Keys and datagram are
// prepared first and are const, so each iteration opens the same octets.
void OpenV3_Pellinor(benchmark::State& state, pellinor::PrivProtocol privacy) {
  const pellinor::UsmUser user = v3User(privacy);
  const pellinor::Octets datagram = v3Answer(privacy);
  const pellinor::PendingRequest asked{1, agent(), 0xA0, pellinor::arcsOf("1.3.6.1.2.1.1.1.0"), 3};
  const long before = heapAllocations.load();
  for (auto _ : state) {
    const auto judged = pellinor::snmpV3Parse(pellinor::Bytes(datagram.data(), datagram.size()), agent(), asked, user);
    const std::string shown = pellinor::responsesText(judged.decoded);
    benchmark::DoNotOptimize(shown.data());
  }
  countAllocations(state, before);
}

void OpenV3_NetSnmp(benchmark::State& state, pellinor::PrivProtocol privacy) {
  NetSnmpV3& lib = netSnmpV3(privacy);
  pellinor::Octets datagram = v3Answer(privacy);
  char text[1024];
  const long before = heapAllocations.load();
  // Allocated once at the datagram's size, so refilling it in the loop copies octets without
  // allocating.
  pellinor::Octets scratch = datagram;
  for (auto _ : state) {
    // net-snmp's parser writes into the octets it is given (the digest's place): each run gets
    // the answer as it arrived, as a received datagram would be.
    std::copy(datagram.begin(), datagram.end(), scratch.begin());
    netsnmp_pdu* pdu = static_cast<netsnmp_pdu*>(calloc(1, sizeof(netsnmp_pdu)));
    // Unlike the version 1 parse, this one is given the opened handle, through which the library
    // reaches the session's security state.
    snmp_parse(static_cast<struct session_list*>(lib.handle), lib.session, pdu, scratch.data(), scratch.size());
    if (pdu->variables) snprint_value(text, sizeof text, pdu->variables->name, pdu->variables->name_length, pdu->variables);
    benchmark::DoNotOptimize(text);
    snmp_free_pdu(pdu);
  }
  countAllocations(state, before);
}

// AES-128 keeps the names it always had; the other protocols are named after a slash.
void BuildV3_Pellinor(benchmark::State& state) { BuildV3_Pellinor(state, pellinor::PrivProtocol::Aes128); }
void BuildV3_NetSnmp(benchmark::State& state) { BuildV3_NetSnmp(state, pellinor::PrivProtocol::Aes128); }
void OpenV3_Pellinor(benchmark::State& state) { OpenV3_Pellinor(state, pellinor::PrivProtocol::Aes128); }
void OpenV3_NetSnmp(benchmark::State& state) { OpenV3_NetSnmp(state, pellinor::PrivProtocol::Aes128); }

// BENCHMARK takes a function of the state alone and so picks the one-argument overloads; the
// captures below call the overloads that take a protocol.
BENCHMARK(BuildV3_Pellinor);
BENCHMARK(BuildV3_NetSnmp);
BENCHMARK(OpenV3_Pellinor);
BENCHMARK(OpenV3_NetSnmp);
BENCHMARK_CAPTURE(BuildV3_Pellinor, aes192c, pellinor::PrivProtocol::Aes192Cisco);
BENCHMARK_CAPTURE(BuildV3_NetSnmp, aes192c, pellinor::PrivProtocol::Aes192Cisco);
BENCHMARK_CAPTURE(OpenV3_Pellinor, aes192c, pellinor::PrivProtocol::Aes192Cisco);
BENCHMARK_CAPTURE(OpenV3_NetSnmp, aes192c, pellinor::PrivProtocol::Aes192Cisco);
BENCHMARK_CAPTURE(BuildV3_Pellinor, aes256c, pellinor::PrivProtocol::Aes256Cisco);
BENCHMARK_CAPTURE(BuildV3_NetSnmp, aes256c, pellinor::PrivProtocol::Aes256Cisco);
BENCHMARK_CAPTURE(OpenV3_Pellinor, aes256c, pellinor::PrivProtocol::Aes256Cisco);
BENCHMARK_CAPTURE(OpenV3_NetSnmp, aes256c, pellinor::PrivProtocol::Aes256Cisco);
BENCHMARK_CAPTURE(BuildV3_Pellinor, 3des, pellinor::PrivProtocol::TripleDes);
BENCHMARK_CAPTURE(OpenV3_Pellinor, 3des, pellinor::PrivProtocol::TripleDes);

// net-snmp builds a request like ours and opens our answer to the same text under `privacy`.
void checkV3AgainstNetSnmp(pellinor::PrivProtocol privacy) {
  NetSnmpV3& lib = netSnmpV3(privacy);
  if (!lib.session) {
    std::fprintf(stderr, "net-snmp's SNMPv3 session did not open (privacy protocol %d)\n", static_cast<int>(privacy));
    std::exit(1);
  }
  {
    oid name[MAX_OID_LEN];
    size_t nameLength = MAX_OID_LEN;
    read_objid("1.3.6.1.2.1.1.1.0", name, &nameLength);
    netsnmp_pdu* request = v3Pdu(name, nameLength);
    u_char* packet = nullptr;
    size_t packetLength = 0, offset = 0;
    const int built = snmp_build(&packet, &packetLength, &offset, lib.session, request);
    const auto ours = pellinor::buildV3Request({.msgId = 1, .requestId = 1, .pdu = {.oid = pellinor::arcsOf("1.3.6.1.2.1.1.1.0")}, .contextName = "", .salt = 1},
                                               {kEngineId, kBoots, kTime}, v3User(privacy), false);
    // The same fields, protected the same way: within a few octets (integers' lengths differ).
    if (built != 0 || !ours.ok() || offset + 4 < ours.value().size() || ours.value().size() + 4 < offset) {
      // A difference of up to 4 octets passes: 130 against 134 is accepted, 130 against 135 ends
      // here. The test adds to each side instead of subtracting, because unsigned sizes would wrap
      // below zero.
      std::fprintf(stderr, "the two SNMPv3 requests are not alike: net-snmp %zu octets (%d), ours %zu\n", offset, built,
                   ours.ok() ? ours.value().size() : 0);
      std::exit(1);
    }
    SNMP_FREE(packet);
    snmp_free_pdu(request);
  }
  pellinor::Octets datagram = v3Answer(privacy);
  netsnmp_pdu* pdu = static_cast<netsnmp_pdu*>(calloc(1, sizeof(netsnmp_pdu)));
  char text[1024] = {};
  const int parsed = snmp_parse(static_cast<struct session_list*>(lib.handle), lib.session, pdu, datagram.data(), datagram.size());
  // The tests run left to right, so the variable is read only after a successful parse that
  // produced one. snprint_value may put a type label and quotes around the text, hence a search
  // for its first 20 characters instead of an exact match.
  if (parsed != 0 || !pdu->variables ||
      snprint_value(text, sizeof text, pdu->variables->name, pdu->variables->name_length, pdu->variables) <= 0 ||
      std::string(text).find(kTypical.substr(0, 20)) == std::string::npos) {
    std::fprintf(stderr, "net-snmp did not open our SNMPv3 answer (privacy protocol %d, %d): %s\n", static_cast<int>(privacy), parsed, text);
    std::exit(1);
  }
  snmp_free_pdu(pdu);
  const pellinor::PendingRequest asked{1, agent(), 0xA0, pellinor::arcsOf("1.3.6.1.2.1.1.1.0"), 3};
  datagram = v3Answer(privacy);  // net-snmp's parser writes into the octets it is given
  // Our wording adds nothing to the value, so here the whole text must be equal.
  if (pellinor::responsesText(
          pellinor::snmpV3Parse(pellinor::Bytes(datagram.data(), datagram.size()), agent(), asked, v3User(privacy)).decoded) !=
      kTypical) {
    std::fprintf(stderr, "our SNMPv3 side did not open the answer (privacy protocol %d)\n", static_cast<int>(privacy));
    std::exit(1);
  }
}

// Checks, once, that both sides really decode the answers being timed.
struct SanityCheck {
  // Runs while static objects are constructed, before main, so a mismatch ends the program before
  // anything is timed. It also creates the net-snmp sessions the benchmarks share, which keeps
  // their setup out of the measured loops.
  SanityCheck() {
    for (const std::string& description : {kTypical, longDescription()}) {
      Octets datagram = sysDescrAnswer(description);
      netsnmp_pdu* pdu = static_cast<netsnmp_pdu*>(calloc(1, sizeof(netsnmp_pdu)));
      char text[1024] = {};
      // The 20 characters searched for end before the long description's first line break, so the
      // way net-snmp prints CR LF does not affect the check.
      if (snmp_parse(nullptr, &netSnmp().session, pdu, datagram.data(), datagram.size()) != 0 || !pdu->variables ||
          snprint_value(text, sizeof text, pdu->variables->name, pdu->variables->name_length, pdu->variables) <= 0 ||
          std::string(text).find(description.substr(0, 20)) == std::string::npos) {
        std::fprintf(stderr, "net-snmp did not decode the answer: %s\n", text);
        std::exit(1);
      }
      snmp_free_pdu(pdu);
      const pellinor::PendingRequest asked{1, agent()};
      // Compares the full text, so for the long description the line breaks must come through our
      // decoder unchanged.
      if (pellinor::responsesText(pellinor::snmpParse(pellinor::Bytes(datagram.data(), datagram.size()), agent(), asked)) !=
          description) {
        std::fprintf(stderr, "our decoder did not decode the answer\n");
        std::exit(1);
      }
    }
    // SNMPv3: net-snmp builds its request and opens our answer to the same text, for each privacy
    // protocol both have; so both sides' keys agree, the extended ones too.
    for (const pellinor::PrivProtocol privacy : kSharedPrivacy) checkV3AgainstNetSnmp(privacy);
    // 3DES, which net-snmp lacks: our answer opens on our side.
    const pellinor::Octets tripleDes = v3Answer(pellinor::PrivProtocol::TripleDes);
    const pellinor::PendingRequest asked{1, agent(), 0xA0, pellinor::arcsOf("1.3.6.1.2.1.1.1.0"), 3};
    if (pellinor::responsesText(pellinor::snmpV3Parse(pellinor::Bytes(tripleDes.data(), tripleDes.size()), agent(), asked,
                                                      v3User(pellinor::PrivProtocol::TripleDes))
                                    .decoded) != kTypical) {
      std::fprintf(stderr, "our SNMPv3 side did not open the 3DES answer\n");
      std::exit(1);
    }
  }
} sanityCheck;

}  // namespace

// By the time this main starts, the benchmarks are registered and sanityCheck has passed.
BENCHMARK_MAIN();
