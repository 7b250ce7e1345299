// The SNMPv3 users of the tests' snmpd, one table for every test that asks it with SNMPv3, and
// the keys an agent holds for a user: made from passphrases and localized to its engine.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "security/usm_message.h"

namespace pellinor::testing {

struct SnmpdUser {
  const char* name;
  std::optional<AuthProtocol> auth;
  const char* authPassphrase;
  std::optional<PrivProtocol> priv;
  const char* privPassphrase;
};

// Tests pick users by name or, for the first twelve, by their place here.
inline constexpr SnmpdUser kSnmpdUsers[] = {
    {"md5des", AuthProtocol::Md5, "md5 passphrase", PrivProtocol::Des, "des passphrase"},
    {"sha1aes", AuthProtocol::Sha1, "sha1 passphrase", PrivProtocol::Aes128, "aes passphrase"},
    {"sha256aes256", AuthProtocol::Sha256, "sha256 passphrase", PrivProtocol::Aes256, "aes256 passphrase"},
    {"sha1aes256", AuthProtocol::Sha1, "sha1 passphrase", PrivProtocol::Aes256, "aes256 passphrase"},
    {"sha1aes192", AuthProtocol::Sha1, "sha1 passphrase", PrivProtocol::Aes192, "aes192 passphrase"},
    {"sha512only", AuthProtocol::Sha512, "sha512 passphrase", std::nullopt, ""},
    {"sha224only", AuthProtocol::Sha224, "sha224 passphrase", std::nullopt, ""},
    {"sha384only", AuthProtocol::Sha384, "sha384 passphrase", std::nullopt, ""},
    {"noauth", std::nullopt, "", std::nullopt, ""},
    // net-snmp's other AES-192/256 key extension, the one Cisco uses.
    {"sha1aes192c", AuthProtocol::Sha1, "sha1 passphrase", PrivProtocol::Aes192Cisco, "aes192c passphrase"},
    {"md5aes256c", AuthProtocol::Md5, "md5 passphrase", PrivProtocol::Aes256Cisco, "aes256c passphrase"},
    {"sha224aes256c", AuthProtocol::Sha224, "sha224 passphrase", PrivProtocol::Aes256Cisco, "aes256c passphrase"},
    {"sha1only", AuthProtocol::Sha1, "sha1 passphrase", std::nullopt, ""},
};

// The protocols as snmpd.conf names them.
inline const char* snmpdAuthName(AuthProtocol protocol) {
  switch (protocol) {
    case AuthProtocol::Md5: return "MD5";
    case AuthProtocol::Sha1: return "SHA";
    case AuthProtocol::Sha224: return "SHA-224";
    case AuthProtocol::Sha256: return "SHA-256";
    case AuthProtocol::Sha384: return "SHA-384";
    case AuthProtocol::Sha512: return "SHA-512";
  }
  return "";
}

inline const char* snmpdPrivName(PrivProtocol protocol) {
  switch (protocol) {
    case PrivProtocol::Des: return "DES";
    case PrivProtocol::Aes128: return "AES";
    case PrivProtocol::Aes192: return "AES-192";
    case PrivProtocol::Aes256: return "AES-256";
    case PrivProtocol::Aes192Cisco: return "AES-192-C";
    case PrivProtocol::Aes256Cisco: return "AES-256-C";
    case PrivProtocol::TripleDes: break;  // snmpd has no 3DES
  }
  return "";
}

// Every user, as the tests' snmpd takes them: "NAME [AUTH "PASSPHRASE" [PRIV "PASSPHRASE"]]".
inline std::vector<std::string> userLines() {
  std::vector<std::string> lines;
  for (const SnmpdUser& user : kSnmpdUsers) {
    std::string line = user.name;
    if (user.auth) line += std::string(" ") + snmpdAuthName(*user.auth) + " \"" + user.authPassphrase + "\"";
    if (user.priv) line += std::string(" ") + snmpdPrivName(*user.priv) + " \"" + user.privPassphrase + "\"";
    lines.push_back(line);
  }
  return lines;
}

// The keys an agent holds for `name` at the engine `engineId`: each passphrase's key (RFC 3414
// A.2) localized to it, the privacy key extended as its protocol asks.
inline UsmUser localizedUser(std::string name, std::optional<AuthProtocol> auth, std::string_view authPassphrase,
                             std::optional<PrivProtocol> priv, std::string_view privPassphrase, Bytes engineId) {
  UsmUser user;
  user.name = std::move(name);
  user.auth = auth;
  user.priv = auth ? priv : std::nullopt;
  if (!auth) return user;
  user.authKey = localizeKey(*auth, passwordToKey(*auth, authPassphrase), engineId);
  if (user.priv)
    user.privKey = privacyKey(*auth, *user.priv, localizeKey(*auth, passwordToKey(*auth, privPassphrase), engineId), engineId);
  return user;
}

}  // namespace pellinor::testing
