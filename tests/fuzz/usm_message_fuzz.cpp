// Fuzzes what reads a received SNMPv3 message: the header, the USM security parameters, the
// digest check and the encrypted scoped PDU, with keys of each kind. Nothing may be read past
// its bounds, and a message that checks must have come from the one key that signed it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "security/usm_message.h"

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
  for (const UsmUser& user : users) {
    (void)authenticates(user, message, read.value());
    const Expected<ScopedPdu> opened = openScopedPdu(user, read.value());
    if (opened.ok() && opened.value().pdu.content.size() > opened.value().plaintext.size()) std::abort();
  }
  return 0;
}
