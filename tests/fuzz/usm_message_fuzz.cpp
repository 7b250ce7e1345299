// Fuzzes what reads a received SNMPv3 message: the header, the USM security parameters, the
// digest check and the encrypted scoped PDU, with keys of each kind. Nothing may be read past
// its bounds, and a message that checks must have come from the one key that signed it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "security/usm_message.h"
#include "support/arcs.h"
#include "security/usm_receive.h"

using namespace pellinor;

namespace {

UsmUser userOf(AuthProtocol auth, PrivProtocol priv) {
  static const Octets engine = {0x80, 0x00, 0x1f, 0x88, 0x80, 0x01, 0x02, 0x03, 0x04};
  UsmUser user;
  user.name = "fuzz";
  user.auth = auth;
  user.priv = priv;
  user.authKey = localizeKey(auth, passwordToKey(auth, "authentication"), engine);
  user.privKey = privacyKey(auth, priv, localizeKey(auth, passwordToKey(auth, "privacy passphrase"), engine));
  return user;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Keys are made once: a passphrase costs a megabyte of hashing.
  static const UsmUser users[] = {userOf(AuthProtocol::Md5, PrivProtocol::Des),
                                  userOf(AuthProtocol::Sha1, PrivProtocol::Aes128),
                                  userOf(AuthProtocol::Sha256, PrivProtocol::Aes256)};
  const Bytes message(data, size);
  const Expected<V3Message> read = readV3Message(message);
  if (!read.ok()) {
    if (read.error().empty()) std::abort();
    return 0;
  }
  if (read.value().authAt + read.value().authSize > size) std::abort();
  // Judged as the answer to the request with its msgID, from the agent asked.
  PendingRequest asked;
  asked.requestId = read.value().msgId;
  asked.oid = arcsOf("1.3.6.1.2.1.1.1.0");
  asked.version = 3;
  for (const UsmUser& user : users) {
    const bool authentic = authenticates(user, message, read.value());
    const Expected<ScopedPdu> opened = openScopedPdu(user, read.value());
    if (opened.ok() && opened.value().pdu.content.size() > opened.value().plaintext.size()) std::abort();
    const V3Answer judged = snmpV3Parse(message, asked.agent, asked, user);
    // An answer shows only when it carries the user's digest: these users all authenticate.
    if (judged.decoded.kind == Decoded::Kind::Answer && (!authentic || judged.decoded.oidText().empty())) std::abort();
  }
  return 0;
}
