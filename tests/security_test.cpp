// SNMPv3's cryptography, on published vectors first: RFC 3414's keys from "maplesyrup", the
// HMAC vectors of RFC 2202 and RFC 4231 for each digest, AES-128-CFB from NIST SP 800-38A and
// DES-CBC from FIPS 81's example. The two AES key extensions and 3DES, which have no published
// vectors, are checked against what pysnmp (Debian's python3-pysnmp4 4.4.12) computes.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "security/usm_crypto.h"
#include "support/arcs.h"
#include "security/usm_message.h"
#include "security/usm_session.h"

namespace pellinor {
namespace {

Octets hex(std::string_view text) {
  Octets out;
  std::string digits;
  for (const char c : text)
    if (c != ' ') digits += c;
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return out;
}

Octets bytes(const Secret& secret) { return Octets(secret.view().begin(), secret.view().end()); }
Octets bytes(std::string_view text) { return Octets(text.begin(), text.end()); }

// RFC 3414 A.3.1 and A.3.2.
TEST(UsmKeys, PassphraseToKeyAndLocalizationGiveTheRfcVectors) {
  const Octets engineId = hex("000000000000000000000002");
  struct Case {
    AuthProtocol protocol;
    const char* key;
    const char* localized;
  };
  const Case cases[] = {
      {AuthProtocol::Md5, "9faf3283884e92834ebc9847d8edd963", "526f5eed9fcce26f8964c2930787d82b"},
      {AuthProtocol::Sha1, "9fb5cc0381497b3793528939ff788d5d79145211", "6695febc9288e36282235fc7151f128497b38f3f"},
  };
  for (const Case& c : cases) {
    const Secret key = passwordToKey(c.protocol, "maplesyrup");
    EXPECT_EQ(bytes(key), hex(c.key));
    EXPECT_EQ(bytes(localizeKey(c.protocol, key, engineId)), hex(c.localized));
  }
  EXPECT_TRUE(passwordToKey(AuthProtocol::Sha256, "").empty());
  EXPECT_EQ(passwordToKey(AuthProtocol::Sha512, "maplesyrup").size(), 64u);
  EXPECT_EQ(keyLength(AuthProtocol::Sha224), 28u);
}

// The digest is HMAC with the localized key, cut to the length each protocol puts in a message:
// RFC 2202 test 2 and RFC 4231 test case 2 ("Jefe").
TEST(UsmDigest, IsTheHmacCutToTheLengthOfEachProtocol) {
  const Secret key(bytes("Jefe"));
  const Octets message = bytes("what do ya want for nothing?");
  struct Case {
    AuthProtocol protocol;
    std::size_t length;
    const char* hmac;
  };
  const Case cases[] = {
      {AuthProtocol::Md5, 12, "750c783e6ab0b503eaa86e310a5db738"},
      {AuthProtocol::Sha1, 12, "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {AuthProtocol::Sha224, 16, "a30e01098bc6dbbf45690f3a7e9e6d0f8bbea2a39e6148008fd05e44"},
      {AuthProtocol::Sha256, 24, "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {AuthProtocol::Sha384, 32,
       "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ecfab21649"},
      {AuthProtocol::Sha512, 48,
       "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fd"
       "caeab1a34d4a6b4b636e070a38bce737"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(digestLength(c.protocol), c.length);
    Octets expected = hex(c.hmac);
    expected.resize(c.length);
    EXPECT_EQ(messageDigest(c.protocol, key, message), expected) << static_cast<int>(c.protocol);
  }
}

// NIST SP 800-38A F.3.13: with engine boots, engine time and salt making up its IV, AES-128's
// CFB128 (RFC 3826) enciphers as the standard says.
TEST(UsmPrivacy, Aes128CfbGivesTheNistVector) {
  const Secret key(hex("2b7e151628aed2a6abf7158809cf4f3c"));
  const Octets plaintext = hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
  std::array<std::uint8_t, 8> privParameters{};
  const Octets ciphertext =
      encryptScopedPdu(PrivProtocol::Aes128, key, 0x00010203, 0x04050607, 0x08090a0b0c0d0e0fULL, plaintext, privParameters);
  EXPECT_EQ(ciphertext, hex("3b3fd92eb72dad20333449f8e83cfb4ac8a64537a0b3a93fcde3cdad9f1ce58b"));
  EXPECT_EQ(Octets(privParameters.begin(), privParameters.end()), hex("08090a0b0c0d0e0f")) << "the salt is sent";
  EXPECT_EQ(decryptScopedPdu(PrivProtocol::Aes128, key, 0x00010203, 0x04050607, privParameters, ciphertext), plaintext);
}

// FIPS 81's CBC example ("Now is the time for all "): the pre-IV, the key's last 8 octets,
// XOR the salt (boots 0 and counter 0 here) is the IV (RFC 3414 8.1.1.1).
TEST(UsmPrivacy, DesCbcGivesTheFipsExample) {
  const Secret key(hex("0123456789abcdef 1234567890abcdef"));
  const Octets plaintext = bytes("Now is the time for all ");
  std::array<std::uint8_t, 8> privParameters{};
  const Octets ciphertext = encryptScopedPdu(PrivProtocol::Des, key, 0, 0, 0, plaintext, privParameters);
  EXPECT_EQ(ciphertext, hex("e5c7cdde872bf27c 43e934008c389c0f 683788499a7c05f6"));
  EXPECT_EQ(decryptScopedPdu(PrivProtocol::Des, key, 0, 0, privParameters, ciphertext), plaintext);
}

// Every cipher round-trips any length; DES pads to whole blocks with zeros, which a scoped PDU's
// own length makes harmless; a wrong key or salt does not give the plaintext back; impossible
// parameters give nothing.
TEST(UsmPrivacy, RoundTripsAndRefusals) {
  const Octets engineId = hex("80001f8880e9bd0c1d12345678");
  const Secret localized = localizeKey(AuthProtocol::Sha1, passwordToKey(AuthProtocol::Sha1, "privacy passphrase"), engineId);
  Octets plaintext;
  for (int i = 0; i < 77; ++i) plaintext.push_back(static_cast<std::uint8_t>(i * 37));
  for (const PrivProtocol privacy : {PrivProtocol::Des, PrivProtocol::Aes128, PrivProtocol::Aes192, PrivProtocol::Aes256,
                                     PrivProtocol::Aes192Cisco, PrivProtocol::Aes256Cisco, PrivProtocol::TripleDes}) {
    const Secret key = privacyKey(AuthProtocol::Sha1, privacy, localized, engineId);
    ASSERT_FALSE(key.empty());
    std::array<std::uint8_t, 8> salt{};
    const Octets ciphertext = encryptScopedPdu(privacy, key, 7, 1234, 42, plaintext, salt);
    ASSERT_FALSE(ciphertext.empty());
    Octets expected = plaintext;
    if (privacy == PrivProtocol::Des || privacy == PrivProtocol::TripleDes) expected.resize(80, 0);
    EXPECT_EQ(decryptScopedPdu(privacy, key, 7, 1234, salt, ciphertext), expected) << static_cast<int>(privacy);
    std::array<std::uint8_t, 8> otherSalt = salt;
    otherSalt[7] ^= 1;
    EXPECT_NE(decryptScopedPdu(privacy, key, 7, 1234, otherSalt, ciphertext), expected);
    EXPECT_EQ(decryptScopedPdu(privacy, key, 7, 1234, Bytes(salt.data(), 7), ciphertext), std::nullopt);
  }
  std::array<std::uint8_t, 8> salt{};
  EXPECT_EQ(decryptScopedPdu(PrivProtocol::Des, privacyKey(AuthProtocol::Sha1, PrivProtocol::Des, localized), 0, 0,
                             salt, Octets(13, 0)),
            std::nullopt)
      << "DES takes whole blocks only";
  EXPECT_EQ(decryptScopedPdu(PrivProtocol::TripleDes, privacyKey(AuthProtocol::Sha1, PrivProtocol::TripleDes, localized, engineId),
                             0, 0, salt, Octets(12, 0)),
            std::nullopt)
      << "nor does 3DES";
  EXPECT_TRUE(privacyKey(AuthProtocol::Md5, PrivProtocol::Aes256, Secret()).empty());
}

// Both extensions of a short localized key, on RFC 3414 A.3's key ("maplesyrup", engine
// 00...02). The expected values are what pysnmp 4.4.12 gives for the same passphrase and engine
// (pysnmp.proto.secmod.eso.priv: AesBlumenthal192/256 for Blumenthal, Aes192/256 and Des3 for
// Reeder, through their hashPassphrase and localizeKey), and each starts with the RFC's localized
// key. With SHA-224 and AES-192 there is nothing to extend, so both give the same key.
TEST(UsmKeys, BothAesExtensionsAnd3DesGiveTheKeysPysnmpGives) {
  const Octets engineId = hex("000000000000000000000002");
  struct Case {
    AuthProtocol auth;
    PrivProtocol priv;
    const char* key;
  };
  const Case cases[] = {
      {AuthProtocol::Md5, PrivProtocol::Aes192, "526f5eed9fcce26f8964c2930787d82b fa24a92467426c2f"},
      {AuthProtocol::Md5, PrivProtocol::Aes256, "526f5eed9fcce26f8964c2930787d82b fa24a92467426c2f4b09192be10dfaec"},
      {AuthProtocol::Md5, PrivProtocol::Aes192Cisco, "526f5eed9fcce26f8964c2930787d82b 79eff44a90650ee0"},
      {AuthProtocol::Md5, PrivProtocol::Aes256Cisco, "526f5eed9fcce26f8964c2930787d82b 79eff44a90650ee0a3a40abfac5acc12"},
      {AuthProtocol::Md5, PrivProtocol::TripleDes, "526f5eed9fcce26f8964c2930787d82b 79eff44a90650ee0a3a40abfac5acc12"},
      {AuthProtocol::Sha1, PrivProtocol::Aes192, "6695febc9288e36282235fc7151f128497b38f3f 505e07eb"},
      {AuthProtocol::Sha1, PrivProtocol::Aes256, "6695febc9288e36282235fc7151f128497b38f3f 505e07eb9af25568fa1f5dbe"},
      {AuthProtocol::Sha1, PrivProtocol::Aes192Cisco, "6695febc9288e36282235fc7151f128497b38f3f 9b8b6d78"},
      {AuthProtocol::Sha1, PrivProtocol::Aes256Cisco, "6695febc9288e36282235fc7151f128497b38f3f 9b8b6d78936ba6e7d19dfd9c"},
      {AuthProtocol::Sha1, PrivProtocol::TripleDes, "6695febc9288e36282235fc7151f128497b38f3f 9b8b6d78936ba6e7d19dfd9c"},
      {AuthProtocol::Sha224, PrivProtocol::Aes192, "0bd8827c6e29f8065e08e09237f177e410f69b90e1782be6"},
      {AuthProtocol::Sha224, PrivProtocol::Aes256, "0bd8827c6e29f8065e08e09237f177e410f69b90e1782be6 82075674e82d9bf0"},
      {AuthProtocol::Sha224, PrivProtocol::Aes192Cisco, "0bd8827c6e29f8065e08e09237f177e410f69b90e1782be6"},
      {AuthProtocol::Sha224, PrivProtocol::Aes256Cisco, "0bd8827c6e29f8065e08e09237f177e410f69b90e1782be6 8207567422c34be4"},
      {AuthProtocol::Sha224, PrivProtocol::TripleDes, "0bd8827c6e29f8065e08e09237f177e410f69b90e1782be6 8207567422c34be4"},
  };
  for (const Case& c : cases) {
    const Secret localized = localizeKey(c.auth, passwordToKey(c.auth, "maplesyrup"), engineId);
    EXPECT_EQ(bytes(privacyKey(c.auth, c.priv, localized, engineId)), hex(c.key))
        << static_cast<int>(c.auth) << " " << static_cast<int>(c.priv);
  }
  // The Reeder extension localizes again, so it cannot be made without the engine.
  const Secret localized = localizeKey(AuthProtocol::Md5, passwordToKey(AuthProtocol::Md5, "maplesyrup"), engineId);
  EXPECT_TRUE(privacyKey(AuthProtocol::Md5, PrivProtocol::Aes256Cisco, localized).empty());
  EXPECT_EQ(bytes(privacyKey(AuthProtocol::Md5, PrivProtocol::Aes256, localized)),
            bytes(privacyKey(AuthProtocol::Md5, PrivProtocol::Aes256, localized, engineId)));
}

// Whether the two extensions differ is said rightly for every hash: exactly where they give other
// keys. The session relies on it to try the other one only where that can help.
TEST(UsmKeys, TheExtensionsDifferExactlyWhereTheHashIsShorterThanTheKey) {
  const Octets engineId = hex("80001f8880e9bd0c1d12345678");
  for (const AuthProtocol auth : {AuthProtocol::Md5, AuthProtocol::Sha1, AuthProtocol::Sha224, AuthProtocol::Sha256,
                                  AuthProtocol::Sha384, AuthProtocol::Sha512}) {
    const Secret localized = localizeKey(auth, passwordToKey(auth, "privacy passphrase"), engineId);
    for (const PrivProtocol blumenthal : {PrivProtocol::Aes192, PrivProtocol::Aes256}) {
      const std::optional<PrivProtocol> reeder = otherAesExtension(blumenthal);
      ASSERT_TRUE(reeder.has_value());
      EXPECT_EQ(otherAesExtension(*reeder), blumenthal);
      const Octets blumenthalKey = bytes(privacyKey(auth, blumenthal, localized, engineId));
      ASSERT_FALSE(blumenthalKey.empty());
      const bool differ = blumenthalKey != bytes(privacyKey(auth, *reeder, localized, engineId));
      EXPECT_EQ(aesExtensionsDiffer(auth, blumenthal), differ) << static_cast<int>(auth) << " " << static_cast<int>(blumenthal);
      EXPECT_EQ(aesExtensionsDiffer(auth, *reeder), differ);
    }
    for (const PrivProtocol single : {PrivProtocol::Des, PrivProtocol::Aes128, PrivProtocol::TripleDes}) {
      EXPECT_FALSE(aesExtensionsDiffer(auth, single));
      EXPECT_EQ(otherAesExtension(single), std::nullopt);
    }
  }
  EXPECT_TRUE(aesExtensionsDiffer(AuthProtocol::Sha224, PrivProtocol::Aes256));
  EXPECT_FALSE(aesExtensionsDiffer(AuthProtocol::Sha224, PrivProtocol::Aes192Cisco));
}

// 3DES-EDE-CBC and AES-256 with the Reeder key: ciphertexts that pysnmp 4.4.12 decrypts back to
// the plaintext (pysnmp.proto.secmod.eso.priv's Des3 and Aes256 decryptData with boots 7, time
// 1234 and the privacy parameters below). 3DES salts like DES: engine boots, then the counter's
// low half.
TEST(UsmPrivacy, TripleDesAndReederAesGiveWhatPysnmpDecrypts) {
  const Octets engineId = hex("000000000000000000000002");
  const Octets plaintext = bytes("Now is the time for all ");
  struct Case {
    AuthProtocol auth;
    PrivProtocol priv;
    const char* privParameters;
    const char* ciphertext;
  };
  const Case cases[] = {
      {AuthProtocol::Sha1, PrivProtocol::TripleDes, "0000000705060708", "31744d1528265220185d7c46f5352ff965ac47103d0b4999"},
      {AuthProtocol::Md5, PrivProtocol::Aes256Cisco, "0102030405060708", "878ba46daae3313e204e55f5cddb9d8a54de6f5492dae0a2"},
  };
  for (const Case& c : cases) {
    const Secret key =
        privacyKey(c.auth, c.priv, localizeKey(c.auth, passwordToKey(c.auth, "maplesyrup"), engineId), engineId);
    std::array<std::uint8_t, 8> privParameters{};
    const Octets ciphertext = encryptScopedPdu(c.priv, key, 7, 1234, 0x0102030405060708ULL, plaintext, privParameters);
    EXPECT_EQ(ciphertext, hex(c.ciphertext)) << static_cast<int>(c.priv);
    EXPECT_EQ(Octets(privParameters.begin(), privParameters.end()), hex(c.privParameters));
    EXPECT_EQ(decryptScopedPdu(c.priv, key, 7, 1234, privParameters, ciphertext), plaintext);
  }
}

// Keys are wiped: a moved-from or cleared secret holds nothing.
TEST(UsmKeys, ASecretLeavesNothingBehindWhenMovedOrCleared) {
  Secret first(bytes("0123456789"));
  Secret second = std::move(first);
  EXPECT_TRUE(first.empty());  // NOLINT(bugprone-use-after-move): what a move leaves is the point
  EXPECT_EQ(second.size(), 10u);
  second.clear();
  EXPECT_TRUE(second.empty());
}

// The VmFlags /proc/self/smaps gives the mapping that holds `address`.
std::string mappingFlags(const void* address) {
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    unsigned long long begin = 0, end = 0;
    char dash = 0;
    std::istringstream header(line);
    if (header >> std::hex >> begin >> dash >> end && dash == '-') {
      inside = begin <= at && at < end;
    } else if (inside && line.starts_with("VmFlags:")) {
      return line;
    }
  }
  return {};
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// A key has pages of its own, kept out of core dumps and, where the limit allows, locked; once
// one is held the process cannot be dumped or attached to by another process of the user.
TEST(UsmKeys, AKeyLivesInPagesLeftOutOfCoresAndLocked) {
  const Secret key = passwordToKey(AuthProtocol::Sha256, "maplesyrup");
  ASSERT_EQ(key.size(), 32u);
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(key.view().data()) % page, 0u);
  const std::string flags = mappingFlags(key.view().data());
  EXPECT_NE(flags.find(" dd"), std::string::npos) << flags;
  rlimit lockable{};
  getrlimit(RLIMIT_MEMLOCK, &lockable);
  // AddressSanitizer turns mlock into nothing, so only a build without it can see the lock.
  if ((geteuid() == 0 || lockable.rlim_cur >= 16 * page) && !kAddressSanitizer) {
    EXPECT_NE(flags.find(" lo"), std::string::npos) << flags;
  }
  EXPECT_EQ(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);

  // A copy gets pages of its own; clearing gives them back.
  Secret copy = key;
  EXPECT_NE(copy.view().data(), key.view().data());
  EXPECT_TRUE(std::equal(copy.view().begin(), copy.view().end(), key.view().begin()));
  const void* copied = copy.view().data();
  copy.clear();
  EXPECT_EQ(mappingFlags(copied).find(" dd"), std::string::npos) << "the cleared key's pages are still mapped";
}

const Octets kEngineId = hex("80001f8880e9bd0c1d12345678");

UsmUser authPrivUser() {
  UsmUser user;
  user.name = "operator";
  user.auth = AuthProtocol::Sha256;
  user.priv = PrivProtocol::Aes128;
  user.authKey = localizeKey(AuthProtocol::Sha256, passwordToKey(AuthProtocol::Sha256, "authentication"), kEngineId);
  user.privKey = privacyKey(AuthProtocol::Sha256, PrivProtocol::Aes128,
                            localizeKey(AuthProtocol::Sha256, passwordToKey(AuthProtocol::Sha256, "privacy"), kEngineId));
  return user;
}

V3Request getOf(const char* oid, std::int32_t id) {
  return {.msgId = id, .requestId = id, .pdu = {0xA0, arcsOf(oid)}, .contextName = "", .salt = 99};
}

// Discovery goes out unprotected, reportable, with no engine and no user; it is read back as sent.
TEST(UsmMessage, DiscoveryIsUnprotectedAndNamesNoEngineOrUser) {
  const Expected<Octets> built = buildV3Request(getOf("1.3.6.1.2.1.1.1.0", 5), {kEngineId, 3, 1000}, authPrivUser(), true);
  ASSERT_TRUE(built.ok()) << built.error();
  const Expected<V3Message> read = readV3Message(built.value());
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read.value().msgId, 5);
  EXPECT_EQ(read.value().flags, kFlagReportable);
  EXPECT_TRUE(read.value().engine.engineId.empty());
  EXPECT_EQ(read.value().engine.boots, 0u);
  EXPECT_EQ(read.value().userName, "");
  EXPECT_EQ(read.value().authSize, 0u);
  EXPECT_FALSE(read.value().encrypted);
  const Expected<ScopedPdu> opened = openScopedPdu({}, read.value());
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_EQ(opened.value().pdu.tag, 0xA0);
  const Octets emptyBindings = {0x30, 0x00};
  EXPECT_TRUE(std::equal(emptyBindings.rbegin(), emptyBindings.rend(), opened.value().pdu.content.rbegin()))
      << "discovery asks for no object";
}

// authPriv: flags, engine and user as given; the digest checks; the scoped PDU opens to the
// request. Any one octet changed anywhere makes the message unreadable or its digest wrong.
TEST(UsmMessage, AnAuthPrivMessageChecksAndOpensAndNoOctetCanBeChanged) {
  const UsmUser user = authPrivUser();
  const Expected<Octets> built = buildV3Request(getOf("1.3.6.1.2.1.1.5.0", 77), {kEngineId, 3, 1000}, user, false);
  ASSERT_TRUE(built.ok()) << built.error();
  const Octets& message = built.value();
  const Expected<V3Message> read = readV3Message(message);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read.value().flags, kFlagReportable | kFlagAuth | kFlagPriv);
  EXPECT_EQ(read.value().engine.engineId, kEngineId);
  EXPECT_EQ(read.value().engine.boots, 3u);
  EXPECT_EQ(read.value().engine.time, 1000u);
  EXPECT_EQ(read.value().userName, "operator");
  EXPECT_EQ(read.value().authSize, 24u);
  EXPECT_EQ(read.value().privParameters.size(), 8u);
  EXPECT_TRUE(read.value().encrypted);
  EXPECT_TRUE(authenticates(user, message, read.value()));
  const Expected<ScopedPdu> opened = openScopedPdu(user, read.value());
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_EQ(opened.value().pdu.tag, 0xA0);
  const Octets sysName = {0x06, 0x08, 0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x05, 0x00};
  EXPECT_NE(std::search(opened.value().plaintext.begin(), opened.value().plaintext.end(), sysName.begin(), sysName.end()),
            opened.value().plaintext.end());

  for (std::size_t at = 0; at < message.size(); ++at) {
    Octets forged = message;
    forged[at] ^= 0x01;
    const Expected<V3Message> forgedRead = readV3Message(forged);
    EXPECT_FALSE(forgedRead.ok() && authenticates(user, forged, forgedRead.value())) << "octet " << at << " changed";
  }
  UsmUser otherKey = user;
  otherKey.authKey = localizeKey(AuthProtocol::Sha256, passwordToKey(AuthProtocol::Sha256, "authenticatioN"), kEngineId);
  EXPECT_FALSE(authenticates(otherKey, message, read.value()));
  UsmUser noAuth = user;
  noAuth.auth.reset();
  EXPECT_FALSE(authenticates(noAuth, message, read.value())) << "no protocol, no trust";
  UsmUser wrongPrivacy = user;
  wrongPrivacy.privKey = privacyKey(AuthProtocol::Sha256, PrivProtocol::Aes128, user.authKey);
  const Expected<ScopedPdu> garbled = openScopedPdu(wrongPrivacy, read.value());
  EXPECT_FALSE(garbled.ok() && garbled.value().pdu.tag == 0xA0);
}

// Whatever arrives is read with bounds: cut anywhere, or with a field of the wrong kind, it is
// refused with a reason and never read past.
TEST(UsmMessage, MalformedMessagesAreRefusedWithAReason) {
  const Expected<Octets> built = buildV3Request(getOf("1.3.6.1.2.1.1.1.0", 9), {kEngineId, 1, 2}, authPrivUser(), false);
  ASSERT_TRUE(built.ok());
  for (std::size_t cut = 0; cut < built.value().size(); ++cut) {
    const Expected<V3Message> read = readV3Message(Bytes(built.value().data(), cut));
    EXPECT_FALSE(read.ok()) << "cut at " << cut;
  }
  struct Case {
    const char* what;
    Octets message;
  };
  const Octets header = {0x30, 0x0E, 0x02, 0x01, 0x01, 0x02, 0x03, 0x00, 0xFF, 0xE3, 0x04, 0x01, 0x04, 0x02, 0x01, 0x03};
  const Octets usm = {0x04, 0x10, 0x30, 0x0E, 0x04, 0x00, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00,
                      0x04, 0x00, 0x04, 0x00, 0x04, 0x00};
  const Octets scoped = {0x30, 0x04, 0x04, 0x00, 0x04, 0x00};
  const auto message = [](const Octets& version, const Octets& h, const Octets& u, const Octets& d) {
    Octets whole{0x30, static_cast<std::uint8_t>(version.size() + h.size() + u.size() + d.size())};
    for (const Octets* part : {&version, &h, &u, &d})
      for (const std::uint8_t octet : *part) whole.push_back(octet);
    return whole;
  };
  ASSERT_TRUE(readV3Message(message({0x02, 0x01, 0x03}, header, usm, scoped)).ok()) << "the well-formed base";
  Octets twoFlags = header;
  twoFlags[1] = 0x0F;
  twoFlags[11] = 0x02;
  twoFlags.insert(twoFlags.begin() + 13, 0x00);
  Octets otherModel = header;
  otherModel.back() = 0x02;
  Octets negativeId = header;
  negativeId[4] = 0xFF;
  Octets usmNotSequence = usm;
  usmNotSequence[2] = 0x31;
  const Case cases[] = {
      {"empty", {}},
      {"SNMPv2c", message({0x02, 0x01, 0x01}, header, usm, scoped)},
      {"msgFlags of two octets", message({0x02, 0x01, 0x03}, twoFlags, usm, scoped)},
      {"another security model", message({0x02, 0x01, 0x03}, otherModel, usm, scoped)},
      {"a negative msgID", message({0x02, 0x01, 0x03}, negativeId, usm, scoped)},
      {"USM parameters not a sequence", message({0x02, 0x01, 0x03}, header, usmNotSequence, scoped)},
      {"a scoped PDU of another kind", message({0x02, 0x01, 0x03}, header, usm, {0x02, 0x01, 0x00})},
      {"no scoped PDU", message({0x02, 0x01, 0x03}, header, usm, {})},
  };
  for (const Case& c : cases) {
    const Expected<V3Message> read = readV3Message(c.message);
    EXPECT_FALSE(read.ok()) << c.what;
    if (!read.ok()) {
      EXPECT_FALSE(read.error().empty()) << c.what;
    }
  }
}

}  // namespace
}  // namespace pellinor

namespace pellinor {
namespace {

// What is kept of an agent's SNMPv3 secrets is RFC 3414's Kul, and a request under the kept keys
// is the very message the passphrases make, for that engine and no other.
TEST(UsmKeptKeys, AreTheLocalizedKeysAndOpenTheirOwnEngineOnly) {
  const Octets engineId = hex("000000000000000000000002");
  const auto now = UsmSession::Clock::time_point{} + std::chrono::hours(1);
  const RequestPdu pdu{.tag = kGetRequest, .oid = {1, 3, 6, 1, 2, 1, 1, 1, 0}};

  UsmSession typed(7);
  UsmCredentials passphrases{.auth = AuthProtocol::Sha1, .authKey = typed.passphraseKey(AuthProtocol::Sha1, "maplesyrup"),
                             .priv = PrivProtocol::Aes128, .privKey = typed.passphraseKey(AuthProtocol::Sha1, "maplesyrup"),
                             .contextName = "", .localizedTo = {}};
  EXPECT_FALSE(typed.localizedKeys("agent", passphrases)) << "no engine is known yet";
  typed.heard("agent", {engineId, 5, 1000}, now);
  const std::optional<LocalizedKeys> kept = typed.localizedKeys("agent", passphrases);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->engineId, engineId);
  EXPECT_EQ(bytes(kept->authKey), hex("6695febc9288e36282235fc7151f128497b38f3f"));
  EXPECT_EQ(bytes(kept->privKey), hex("6695febc9288e36282235fc7151f128497b38f3f"));
  EXPECT_NE(bytes(kept->authKey), bytes(*passphrases.authKey)) << "the passphrase's own key (Ku) is not what is kept";

  // Another run, from the keyring: the same message, octet for octet, with the same salt.
  UsmSession later(7);
  UsmCredentials fromKeyring{.auth = AuthProtocol::Sha1, .authKey = later.adoptKey(kept->authKey),
                             .priv = PrivProtocol::Aes128, .privKey = later.adoptKey(kept->privKey),
                             .contextName = "", .localizedTo = engineId};
  later.heard("agent", {engineId, 5, 1000}, now);
  const Expected<Octets> fromPassphrases = typed.request("agent", "usr", passphrases, pdu, 42, now);
  const Expected<Octets> fromKept = later.request("agent", "usr", fromKeyring, pdu, 42, now);
  ASSERT_TRUE(fromPassphrases.ok() && fromKept.ok());
  EXPECT_EQ(fromKept.value(), fromPassphrases.value());
  const std::optional<LocalizedKeys> again = later.localizedKeys("agent", fromKeyring);
  ASSERT_TRUE(again);
  EXPECT_EQ(bytes(again->authKey), bytes(kept->authKey));

  // The agent came back as another engine: nothing is sent, and the words say why.
  later.heard("agent", {hex("000000000000000000000003"), 1, 1}, now);
  const Expected<Octets> refused = later.request("agent", "usr", fromKeyring, pdu, 43, now);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("made for its engine 000000000000000000000002, but it now answers as engine "
                                 "000000000000000000000003"),
            std::string::npos)
      << refused.error();
  EXPECT_NE(refused.error().find("type the passphrases again"), std::string::npos);
  EXPECT_FALSE(later.localizedKeys("agent", fromKeyring));

  // Forgetting the passphrases wipes kept keys in memory as well.
  later.forgetPassphrases();
  EXPECT_TRUE(fromKeyring.forgotten());
}

}  // namespace
}  // namespace pellinor
