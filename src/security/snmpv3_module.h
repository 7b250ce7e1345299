// SNMPv3 as the window reaches it: a session and the making of keys, built into a module of its
// own that the window loads when SNMPv3 is first chosen. libcrypto comes with the module, so a
// start that never asks with SNMPv3 never loads it.
#pragma once

#include <cstdint>
#include <memory>

#include "security/usm_session.h"

namespace pellinor {

// The types below cross the module's boundary by value, so a module is used only when it was
// built from these same headers: raise this whenever any of them changes.
inline constexpr std::uint32_t kSnmpv3ModuleInterface = 5;

class Snmpv3Module {
 public:
  using Clock = UsmSession::Clock;
  virtual ~Snmpv3Module() = default;

  // RFC 3414's password to key; the passphrase is not kept. The module keeps track of the key, so
  // that forgetPassphrases() reaches it wherever it is held.
  virtual PassphraseKey passphraseKey(AuthProtocol protocol, std::string_view passphrase) const = 0;
  // Wipes every key made by passphraseKey() or taken by adoptKey(), and every key localized from one.
  virtual void forgetPassphrases() = 0;
  // A kept key (a Kul from the keyring) taken into the same care as a passphrase's key.
  virtual PassphraseKey adoptKey(Secret key) const = 0;
  // The credentials' keys localized to the agent's engine, to be kept: nothing before the engine
  // is known.
  virtual std::optional<LocalizedKeys> localizedKeys(const std::string& agent,
                                                     const UsmCredentials& credentials) const = 0;

  // What UsmSession does, for the window and the exchange.
  // The credentials' AES-192 or AES-256 under the other key extension, where that makes another
  // key with their authentication protocol; nothing otherwise. An agent set up with the other
  // extension drops the credentials' requests without a word.
  virtual std::optional<PrivProtocol> otherAesKeyExtension(const UsmCredentials& credentials) const = 0;
  virtual const Octets& engineId(const std::string& agent) const = 0;
  virtual void heard(const std::string& agent, const EngineState& state, Clock::time_point now) = 0;
  virtual void forget(const std::string& agent) = 0;
  virtual Expected<Octets> discovery(std::int32_t msgId) const = 0;
  // `privacy`: the privacy protocol of this request alone, in place of the credentials' one.
  virtual Expected<Octets> request(const std::string& agent, const std::string& userName,
                                   const UsmCredentials& credentials, const RequestPdu& pdu, std::int32_t msgId,
                                   Clock::time_point now, std::optional<PrivProtocol> privacy) = 0;
  virtual V3Answer open(const std::string& agent, const std::string& userName, const UsmCredentials& credentials,
                        Bytes datagram, const Peer& sender, const PendingRequest& asked, bool discovery,
                        std::optional<PrivProtocol> privacy) = 0;
};

// A module in this process without loading one: tests, the fuzzer and benchmarks.
std::unique_ptr<Snmpv3Module> makeSnmpv3Module(std::uint64_t salt);

}  // namespace pellinor

// The module's entry points: the interface it was built for, and a session whose privacy salt
// starts at `salt`.
extern "C" std::uint32_t pellinor_snmpv3_interface();
extern "C" pellinor::Snmpv3Module* pellinor_snmpv3_create(std::uint64_t salt);
