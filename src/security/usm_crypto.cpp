/*
 * Turns passphrases into keys, digests messages and enciphers or deciphers scoped PDUs, all
 * through libcrypto. A key passes through passwordToKey(), which binds it to no engine, then
 * localizeKey(), which ties it to one engine ID; the result either keys messageDigest() or goes on
 * to privacyKey(), which lengthens or cuts it for the cipher. encryptScopedPdu() and
 * decryptScopedPdu() both go through ivAndKey() and runCipher(), so the two directions derive the
 * IV by the same code. Fetched ciphers and prepared HMAC contexts are shared statics, built at
 * first use and only read afterwards. Failure shows as an empty key, empty octets or nullopt,
 * which the caller has to test.
 */
#include "security/usm_crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/core_names.h>
#include <openssl/provider.h>

#include <iterator>
#include <memory>
#include <string_view>

namespace pellinor {
namespace {

// The digests returned are libcrypto's own static objects, so nobody frees them. There is no
// default case, so a compiler can warn when a protocol is added to the enum but not here.
const EVP_MD* hashOf(AuthProtocol protocol) {
  switch (protocol) {
    case AuthProtocol::Md5: return EVP_md5();
    case AuthProtocol::Sha1: return EVP_sha1();
    case AuthProtocol::Sha224: return EVP_sha224();
    case AuthProtocol::Sha256: return EVP_sha256();
    case AuthProtocol::Sha384: return EVP_sha384();
    case AuthProtocol::Sha512: return EVP_sha512();
  }
  return nullptr;
}

// Single DES lives in OpenSSL 3's legacy provider. Loading a provider by name turns off the
// implicit default one, so both are loaded, once, and given back at exit (before libcrypto's own
// clean-up, which registered itself first).
class Providers {
 public:
  // A provider that fails to load leaves a null pointer, which the destructor skips. Without the
  // legacy one the DES-CBC fetch in cipherOf() gives null and runCipher() then refuses DES, while
  // AES and 3DES come from the default provider and still work.
  Providers() : default_(OSSL_PROVIDER_load(nullptr, "default")), legacy_(OSSL_PROVIDER_load(nullptr, "legacy")) {}
  ~Providers() {
    if (legacy_) OSSL_PROVIDER_unload(legacy_);
    if (default_) OSSL_PROVIDER_unload(default_);
  }
  Providers(const Providers&) = delete;
  Providers& operator=(const Providers&) = delete;

 private:
  OSSL_PROVIDER* default_;
  OSSL_PROVIDER* legacy_;
};

// A function-local static is built once even when several threads arrive together, so this may be
// called ahead of each use.
void loadProviders() { static const Providers providers; }

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
struct CipherFree {
  void operator()(EVP_CIPHER* cipher) const { EVP_CIPHER_free(cipher); }
};
struct DigestContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// The two key extensions of one AES length share a cipher name: they differ only in how
// privacyKey() fills the key, not in how it is used.
const char* cipherName(PrivProtocol privacy) {
  switch (privacy) {
    case PrivProtocol::Des: return "DES-CBC";
    case PrivProtocol::Aes128: return "AES-128-CFB";
    case PrivProtocol::Aes192:
    case PrivProtocol::Aes192Cisco: return "AES-192-CFB";
    case PrivProtocol::Aes256:
    case PrivProtocol::Aes256Cisco: return "AES-256-CFB";
    case PrivProtocol::TripleDes: return "DES-EDE3-CBC";
  }
  return "";
}

// cipherOf() sizes its table by this list but indexes it by the enum's value, so each enumerator
// has to stand here exactly once. With one left out, the table would have 6 slots and TripleDes,
// value 6, would index past its end.
constexpr PrivProtocol kPrivProtocols[] = {PrivProtocol::Des,    PrivProtocol::Aes128,      PrivProtocol::Aes192,
                                           PrivProtocol::Aes256, PrivProtocol::Aes192Cisco, PrivProtocol::Aes256Cisco,
                                           PrivProtocol::TripleDes};

// DES and 3DES: CBC over whole blocks, with the key's tail as the pre-IV and a salt of engine boots
// and a counter. The rest is AES in CFB128.
bool isCbc(PrivProtocol privacy) { return privacy == PrivProtocol::Des || privacy == PrivProtocol::TripleDes; }

// These lengthen a short key by way of localizeKey() and so need the engine ID a second time,
// which is why the privacyKey() without an engine ID turns them away.
bool extendsAsReeder(PrivProtocol privacy) {
  return privacy == PrivProtocol::Aes192Cisco || privacy == PrivProtocol::Aes256Cisco ||
         privacy == PrivProtocol::TripleDes;
}

// For the CBC ciphers the length includes the pre-IV, which ivAndKey() takes off again: 16 - 8
// leaves 8 octets of key for DES, 32 - 8 leaves 24 for 3DES.
std::size_t privacyKeyLength(PrivProtocol privacy) {
  switch (privacy) {
    case PrivProtocol::Des: return 16;  // 8 of key, 8 of pre-IV
    case PrivProtocol::Aes128: return 16;
    case PrivProtocol::Aes192:
    case PrivProtocol::Aes192Cisco: return 24;
    case PrivProtocol::Aes256:
    case PrivProtocol::Aes256Cisco: return 32;
    case PrivProtocol::TripleDes: return 32;  // 24 of key, 8 of pre-IV
  }
  return 0;
}

// Fills from the last octet back, so 0x01020304 comes out as 01 02 03 04. `out` must have room for
// 4 octets.
void putBigEndian(std::uint8_t* out, std::uint32_t value) {
  for (int i = 3; i >= 0; --i, value >>= 8) out[i] = static_cast<std::uint8_t>(value);
}

// The IV and the key proper for one message, from the privacy key and the salt.
bool ivAndKey(PrivProtocol privacy, const Secret& key, std::uint32_t engineBoots, std::uint32_t engineTime,
              Bytes privParameters, std::array<std::uint8_t, 16>& iv, Octets& cipherKey) {
  const Bytes k = key.view();
  // A longer key is accepted and its surplus ignored; a shorter one would have the copies below
  // read past its end. The salt must be 8 octets because both branches place exactly that many in
  // the IV.
  if (k.size() < privacyKeyLength(privacy) || privParameters.size() != 8) return false;
  if (isCbc(privacy)) {
    // RFC 3414 8.1.1.1, and the Reeder draft alike: the pre-IV (the 8 octets after the key proper)
    // XOR the salt.
    const std::size_t keySize = privacyKeyLength(privacy) - 8;
    cipherKey.assign(k.begin(), k.begin() + static_cast<std::ptrdiff_t>(keySize));
    // Only the first 8 octets of `iv` are set, which is the whole block of DES and 3DES.
    for (std::size_t i = 0; i < 8; ++i) iv[i] = static_cast<std::uint8_t>(k[keySize + i] ^ privParameters[i]);
    return true;
  }
  // RFC 3826 3.1.2.1: engine boots, engine time and the salt, in that order.
  cipherKey.assign(k.begin(), k.begin() + static_cast<std::ptrdiff_t>(privacyKeyLength(privacy)));
  // 4 + 4 + 8 octets fill the 16 of an AES block. As boots and time are part of the IV, the
  // receiver must use the very values the message was encrypted with, or the plaintext comes out
  // wrong.
  putBigEndian(iv.data(), engineBoots);
  putBigEndian(iv.data() + 4, engineTime);
  std::copy(privParameters.begin(), privParameters.end(), iv.begin() + 8);
  return true;
}

// Fetching an algorithm is a lookup under a lock: each cipher is fetched once, for the run.
const EVP_CIPHER* cipherOf(PrivProtocol privacy) {
  // Has to come before the first fetch, or DES-CBC would not be found.
  loadProviders();
  using Fetched = std::array<std::unique_ptr<EVP_CIPHER, CipherFree>, std::size(kPrivProtocols)>;
  static const Fetched ciphers = [] {
    Fetched fetched;
    // A cipher that cannot be fetched leaves its slot null for the rest of the run; it is not
    // tried again.
    for (const PrivProtocol p : kPrivProtocols)
      fetched[static_cast<std::size_t>(p)].reset(EVP_CIPHER_fetch(nullptr, cipherName(p), nullptr));
    return fetched;
  }();
  return ciphers[static_cast<std::size_t>(privacy)].get();
}

struct MacFree {
  void operator()(EVP_MAC* mac) const { EVP_MAC_free(mac); }
};
struct MacContextFree {
  void operator()(EVP_MAC_CTX* context) const { EVP_MAC_CTX_free(context); }
};



// HMAC with each digest, set up once without a key: a message's digest starts from a copy, so
// that neither the MAC nor the digest is looked up again.
const EVP_MAC_CTX* hmacWith(AuthProtocol protocol) {
  loadProviders();
  using Context = std::unique_ptr<EVP_MAC_CTX, MacContextFree>;
  // One slot for each AuthProtocol, indexed by the enum's value. A slot stays null where the setup
  // failed, or all of them if HMAC itself cannot be fetched, and messageDigest() then returns
  // nothing.
  static const std::array<Context, 6> contexts = [] {
    std::array<Context, 6> made;
    const std::unique_ptr<EVP_MAC, MacFree> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
    if (!mac) return made;
    for (const AuthProtocol p : {AuthProtocol::Md5, AuthProtocol::Sha1, AuthProtocol::Sha224, AuthProtocol::Sha256,
                                 AuthProtocol::Sha384, AuthProtocol::Sha512}) {
      Context context(EVP_MAC_CTX_new(mac.get()));
      // The cast only satisfies the parameter's type: the digest's name is read, not written. A
      // length of 0 has libcrypto measure the string itself.
      const OSSL_PARAM parameters[] = {
          OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(EVP_MD_get0_name(hashOf(p))), 0),
          OSSL_PARAM_construct_end()};
      if (context && EVP_MAC_CTX_set_params(context.get(), parameters) == 1) made[static_cast<std::size_t>(p)] = std::move(context);
    }
    return made;
  }();
  return contexts[static_cast<std::size_t>(protocol)].get();
}

std::optional<Octets> runCipher(PrivProtocol privacy, const Octets& key, const std::array<std::uint8_t, 16>& iv,
                                Bytes input, bool encrypt) {
  const EVP_CIPHER* cipher = cipherOf(privacy);
  const std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> context(EVP_CIPHER_CTX_new());
  if (!cipher || !context) return std::nullopt;
  if (EVP_CipherInit_ex(context.get(), cipher, nullptr, key.data(), iv.data(), encrypt ? 1 : 0) != 1)
    return std::nullopt;
  EVP_CIPHER_CTX_set_padding(context.get(), 0);  // CBC input is padded by the caller; CFB needs none
  // Leaves room for one block more than the input, the most libcrypto may write. With padding off
  // the result is as long as the input: 24 octets of DES get a buffer of 40, and the resize below
  // brings it back to 24. CBC input that is not whole blocks fails in EVP_CipherFinal_ex().
  Octets output(input.size() + 16);
  int written = 0, last = 0;
  if (EVP_CipherUpdate(context.get(), output.data(), &written, input.data(), static_cast<int>(input.size())) != 1 ||
      EVP_CipherFinal_ex(context.get(), output.data() + written, &last) != 1)
    return std::nullopt;
  output.resize(static_cast<std::size_t>(written + last));
  return output;
}

}  // namespace

std::size_t keyLength(AuthProtocol protocol) { return static_cast<std::size_t>(EVP_MD_get_size(hashOf(protocol))); }

// Each is shorter than the hash itself, as messages carry a truncated HMAC: 12 of SHA-1's 20
// octets, 24 of SHA-256's 32.
std::size_t digestLength(AuthProtocol protocol) {
  switch (protocol) {
    case AuthProtocol::Md5:
    case AuthProtocol::Sha1: return 12;
    case AuthProtocol::Sha224: return 16;
    case AuthProtocol::Sha256: return 24;
    case AuthProtocol::Sha384: return 32;
    case AuthProtocol::Sha512: return 48;
  }
  return 0;
}

Secret passwordToKey(AuthProtocol protocol, std::string_view passphrase) {
  // Also protects the modulo below, which would divide by zero for an empty passphrase.
  if (passphrase.empty()) return {};
  const std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), hashOf(protocol), nullptr) != 1) return {};
  std::array<std::uint8_t, 64> block{};
  std::size_t at = 0;
  // 1,048,576 / 64 makes 16,384 rounds. `at` is not reset between blocks, so the passphrase runs
  // on across them: with 10 characters, the second block starts at index 64 % 10 = 4.
  for (std::size_t done = 0; done < (std::size_t{1} << 20); done += block.size()) {
    for (std::uint8_t& octet : block) octet = static_cast<std::uint8_t>(passphrase[at++ % passphrase.size()]);
    if (EVP_DigestUpdate(context.get(), block.data(), block.size()) != 1) return {};
  }
  // The block still holds the passphrase in clear. A plain fill could be optimized away as a dead
  // store; OPENSSL_cleanse() is not.
  OPENSSL_cleanse(block.data(), block.size());
  // Sized for the longest digest, then cut to the length libcrypto reports, 16 for MD5.
  Octets key(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), key.data(), &length) != 1) return {};
  key.resize(length);
  return Secret(std::move(key));
}

Secret localizeKey(AuthProtocol protocol, const Secret& key, Bytes engineId) {
  // An empty key stays empty. Hashing on would give a digest of the engine ID alone, which later
  // steps would take for a real key.
  if (key.empty()) return {};
  const std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
  Octets localized(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  if (!context || EVP_DigestInit_ex(context.get(), hashOf(protocol), nullptr) != 1 ||
      EVP_DigestUpdate(context.get(), key.view().data(), key.size()) != 1 ||
      EVP_DigestUpdate(context.get(), engineId.data(), engineId.size()) != 1 ||
      EVP_DigestUpdate(context.get(), key.view().data(), key.size()) != 1 ||
      EVP_DigestFinal_ex(context.get(), localized.data(), &length) != 1)
    return {};
  localized.resize(length);
  return Secret(std::move(localized));
}

Octets messageDigest(AuthProtocol protocol, const Secret& localizedKey, Bytes message) {
  std::array<std::uint8_t, EVP_MAX_MD_SIZE> full{};
  std::size_t length = 0;
  const EVP_MAC_CTX* prepared = hmacWith(protocol);
  // The prepared context is shared, so the message's key goes into a copy and never into the
  // original.
  const std::unique_ptr<EVP_MAC_CTX, MacContextFree> context(prepared ? EVP_MAC_CTX_dup(prepared) : nullptr);
  // The null parameter list keeps the digest chosen in hmacWith(). An empty key is refused, so a
  // wiped passphrase gives no digest at all.
  if (!context || localizedKey.empty() ||
      EVP_MAC_init(context.get(), localizedKey.view().data(), localizedKey.size(), nullptr) != 1 ||
      EVP_MAC_update(context.get(), message.data(), message.size()) != 1 ||
      EVP_MAC_final(context.get(), full.data(), &length, full.size()) != 1 || length < digestLength(protocol))
    return {};
  return Octets(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(digestLength(protocol)));
}

Secret privacyKey(AuthProtocol protocol, PrivProtocol privacy, const Secret& localizedKey, Bytes engineId) {
  const std::size_t needed = privacyKeyLength(privacy);
  if (localizedKey.empty()) return {};
  Octets key(localizedKey.view().begin(), localizedKey.view().end());
  // SHA-1 with AES-256 starts at 20 octets and needs 32: one round makes it 40, and the surplus is
  // cut off below. SHA-256 already gives 32, so the loop does not run and the extension chosen
  // makes no difference.
  while (key.size() < needed) {
    if (extendsAsReeder(privacy)) {
      // The key so far taken as a passphrase, then localized. One round always suffices: no key
      // is longer than 32 octets and no hash shorter than 16.
      const std::string_view asPassphrase(reinterpret_cast<const char*>(key.data()), key.size());
      const Secret more = localizeKey(protocol, passwordToKey(protocol, asPassphrase), engineId);
      if (more.empty()) {
        OPENSSL_cleanse(key.data(), key.size());
        return {};
      }
      key.insert(key.end(), more.view().begin(), more.view().end());
      continue;
    }
    std::array<std::uint8_t, EVP_MAX_MD_SIZE> more{};
    unsigned int length = 0;
    // Hashes everything gathered so far, not just the last piece, as the Blumenthal extension
    // asks.
    if (EVP_Digest(key.data(), key.size(), more.data(), &length, hashOf(protocol), nullptr) != 1) {
      OPENSSL_cleanse(key.data(), key.size());
      return {};
    }
    key.insert(key.end(), more.begin(), more.begin() + length);
    OPENSSL_cleanse(more.data(), more.size());
  }
  Secret made(Octets(key.begin(), key.begin() + static_cast<std::ptrdiff_t>(needed)));
  OPENSSL_cleanse(key.data(), key.size());
  return made;
}

Secret privacyKey(AuthProtocol protocol, PrivProtocol privacy, const Secret& localizedKey) {
  if (extendsAsReeder(privacy)) return {};
  // The empty engine ID is never used here: only the Reeder branch reads it, and those protocols
  // have just been turned away.
  return privacyKey(protocol, privacy, localizedKey, Bytes());
}

bool aesExtensionsDiffer(AuthProtocol protocol, PrivProtocol privacy) {
  // SHA-224 gives 28 octets, enough for AES-192's 24 but not for AES-256's 32, so only the latter
  // differs there. With SHA-1's 20 both differ; from SHA-256 on neither does.
  return otherAesExtension(privacy).has_value() && keyLength(protocol) < privacyKeyLength(privacy);
}

// Its own inverse: applied twice, it gives back the protocol it started from.
std::optional<PrivProtocol> otherAesExtension(PrivProtocol privacy) {
  switch (privacy) {
    case PrivProtocol::Aes192: return PrivProtocol::Aes192Cisco;
    case PrivProtocol::Aes192Cisco: return PrivProtocol::Aes192;
    case PrivProtocol::Aes256: return PrivProtocol::Aes256Cisco;
    case PrivProtocol::Aes256Cisco: return PrivProtocol::Aes256;
    case PrivProtocol::Des:
    case PrivProtocol::Aes128:
    case PrivProtocol::TripleDes: return std::nullopt;
  }
  return std::nullopt;
}

Octets encryptScopedPdu(PrivProtocol privacy, const Secret& key, std::uint32_t engineBoots, std::uint32_t engineTime,
                        std::uint64_t salt, Bytes plaintext, std::array<std::uint8_t, 8>& privParameters) {
  if (isCbc(privacy)) {
    // The salt is engine boots and the low half of the counter (RFC 3414 8.1.1.1).
    putBigEndian(privParameters.data(), engineBoots);
    // With boots 5 and a salt of 0x100000002 the parameters are 00000005 00000002: the counter's
    // high half is dropped.
    putBigEndian(privParameters.data() + 4, static_cast<std::uint32_t>(salt));
  } else {
    // AES sends all 64 bits of the counter, high half first. Boots and time are not repeated here,
    // as the receiver has them from the message's USM parameters.
    putBigEndian(privParameters.data(), static_cast<std::uint32_t>(salt >> 32));
    putBigEndian(privParameters.data() + 4, static_cast<std::uint32_t>(salt));
  }
  std::array<std::uint8_t, 16> iv{};
  Octets cipherKey;
  if (!ivAndKey(privacy, key, engineBoots, engineTime, privParameters, iv, cipherKey)) return {};
  std::optional<Octets> output;
  if (isCbc(privacy)) {
    Octets padded(plaintext.begin(), plaintext.end());
    // Rounds up to a multiple of 8: 41 octets become 48, while 48 stay 48. The reader need not be
    // told how many zeros were added, as the scoped PDU carries its own length.
    padded.resize((padded.size() + 7) / 8 * 8, 0);
    output = runCipher(privacy, cipherKey, iv, padded, true);
  } else {
    output = runCipher(privacy, cipherKey, iv, plaintext, true);
  }
  // A copy of the secret in plain octets, wiped whether or not the cipher succeeded.
  OPENSSL_cleanse(cipherKey.data(), cipherKey.size());
  return output ? std::move(*output) : Octets{};
}

std::optional<Octets> decryptScopedPdu(PrivProtocol privacy, const Secret& key, std::uint32_t engineBoots,
                                       std::uint32_t engineTime, Bytes privParameters, Bytes ciphertext) {
  // CBC deals in whole blocks only; AES in CFB takes any length.
  if (isCbc(privacy) && ciphertext.size() % 8 != 0) return std::nullopt;
  std::array<std::uint8_t, 16> iv{};
  Octets cipherKey;
  if (!ivAndKey(privacy, key, engineBoots, engineTime, privParameters, iv, cipherKey)) return std::nullopt;
  // A wrong key is not noticed here: the cipher still succeeds and gives meaningless octets, which
  // openScopedPdu() then usually fails to parse.
  std::optional<Octets> output = runCipher(privacy, cipherKey, iv, ciphertext, false);
  OPENSSL_cleanse(cipherKey.data(), cipherKey.size());
  return output;
}

}  // namespace pellinor
