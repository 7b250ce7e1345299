// SNMPv3's User-based Security Model, the cryptographic part: keys from passphrases, message
// digests, and the privacy ciphers. OpenSSL's libcrypto does every hash and cipher; nothing here
// hashes or enciphers by hand. No Qt, no window.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "security/secret.h"

namespace pellinor {

enum class AuthProtocol { Md5, Sha1, Sha224, Sha256, Sha384, Sha512 };
// Aes192 and Aes256 extend a short key as draft-blumenthal-aes-usm-04 does (net-snmp's "AES-192" and
// "AES-256", pysnmp's "AES192BLMT"); Aes192Cisco and Aes256Cisco as draft-reeder-snmpv3-usm-3desede
// does (Cisco, net-snmp's "AES-192-C", pysnmp's plain "AES192"). TripleDes is that draft's
// 3DES-EDE in CBC mode.
enum class PrivProtocol { Des, Aes128, Aes192, Aes256, Aes192Cisco, Aes256Cisco, TripleDes };

// The protocols as the settings list them, in the list's order, and as messages name them.
inline constexpr std::pair<const char*, AuthProtocol> kAuthProtocolNames[] = {
    {"MD5", AuthProtocol::Md5},       {"SHA-1", AuthProtocol::Sha1},     {"SHA-224", AuthProtocol::Sha224},
    {"SHA-256", AuthProtocol::Sha256}, {"SHA-384", AuthProtocol::Sha384}, {"SHA-512", AuthProtocol::Sha512},
};
inline constexpr std::pair<const char*, PrivProtocol> kPrivProtocolNames[] = {
    {"DES", PrivProtocol::Des},           {"AES-128", PrivProtocol::Aes128},       {"AES-192", PrivProtocol::Aes192},
    {"AES-256", PrivProtocol::Aes256},     {"AES-192-C", PrivProtocol::Aes192Cisco}, {"AES-256-C", PrivProtocol::Aes256Cisco},
    {"3DES", PrivProtocol::TripleDes},
};
inline const char* privacyName(PrivProtocol protocol) {
  for (const auto& [name, listed] : kPrivProtocolNames)
    if (listed == protocol) return name;
  return "";
}

// The length of the hash itself (16 for MD5, 20 for SHA-1, ... 64 for SHA-512): the length of a
// key made with it.
std::size_t keyLength(AuthProtocol protocol);
// The length of msgAuthenticationParameters: 12 for HMAC-MD5-96 and HMAC-SHA-96 (RFC 3414),
// 16, 24, 32 and 48 for HMAC-SHA-2 (RFC 7860).
std::size_t digestLength(AuthProtocol protocol);

// RFC 3414 A.2 (and RFC 7860 for SHA-2): the passphrase repeated over 1,048,576 octets, hashed.
// Empty for an empty passphrase.
Secret passwordToKey(AuthProtocol protocol, std::string_view passphrase);
// RFC 3414 A.2: hash(Ku || snmpEngineID || Ku), the key for one agent.
Secret localizeKey(AuthProtocol protocol, const Secret& key, Bytes engineId);

// The digest of a whole message (with its msgAuthenticationParameters zeroed), cut to
// digestLength(). Empty if libcrypto fails.
Octets messageDigest(AuthProtocol protocol, const Secret& localizedKey, Bytes message);

// The privacy key from the localized privacy key Kul, cut to the cipher's need: 16 octets for DES
// (key and pre-IV) and AES-128, 24 for AES-192, 32 for AES-256 and for 3DES (24 of key, 8 of
// pre-IV). Where Kul is too short it is extended:
//  - Aes192, Aes256 (Blumenthal): Kul || hash(Kul) || hash(Kul || hash(Kul)) ...
//  - Aes192Cisco, Aes256Cisco, TripleDes (Reeder): Kul || localize(passwordToKey(Kul)) ..., with
//    Kul taken as the passphrase, so that the engine ID is needed again.
// Empty when it cannot be made.
Secret privacyKey(AuthProtocol protocol, PrivProtocol privacy, const Secret& localizedKey, Bytes engineId);
// The same for the protocols whose key needs no engine ID (all but the Reeder ones, for which it is
// empty).
Secret privacyKey(AuthProtocol protocol, PrivProtocol privacy, const Secret& localizedKey);

// Whether the Blumenthal and the Reeder extension give different AES-192 or AES-256 keys with
// this hash: only where the hash is shorter than the key. Where they do not, Aes192 and
// Aes192Cisco (and Aes256 and Aes256Cisco) are the same protocol.
bool aesExtensionsDiffer(AuthProtocol protocol, PrivProtocol privacy);
// The same cipher under the other key extension (Aes192 <-> Aes192Cisco, Aes256 <-> Aes256Cisco);
// nothing for the protocols that have one extension only.
std::optional<PrivProtocol> otherAesExtension(PrivProtocol privacy);

// Enciphers a scoped PDU. `salt` is the sender's 64-bit counter; `privParameters` receives the
// 8 octets that go into msgPrivacyParameters. DES-CBC (RFC 3414 8.1.1.1) and 3DES-EDE-CBC (the
// Reeder draft, salted and padded like DES), the plaintext padded with zeros to a whole block,
// or AES-CFB128 (RFC 3826 3.1.2.1). Empty on failure.
Octets encryptScopedPdu(PrivProtocol privacy, const Secret& key, std::uint32_t engineBoots, std::uint32_t engineTime,
                        std::uint64_t salt, Bytes plaintext, std::array<std::uint8_t, 8>& privParameters);
// The other way; nothing when the parameters or the length cannot be right.
std::optional<Octets> decryptScopedPdu(PrivProtocol privacy, const Secret& key, std::uint32_t engineBoots,
                                       std::uint32_t engineTime, Bytes privParameters, Bytes ciphertext);

}  // namespace pellinor
