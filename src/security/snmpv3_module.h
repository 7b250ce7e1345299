// SNMPv3 as the window reaches it: a session and the making of keys, built into a module of its
// own that the window loads when SNMPv3 is first chosen. libcrypto comes with the module, so a
// start that never asks with SNMPv3 never loads it.
#pragma once

#include <memory>

#include "security/usm_session.h"

namespace pellinor {

class Snmpv3Module {
 public:
  virtual ~Snmpv3Module() = default;

  // RFC 3414's password to key; the passphrase is not kept.
  virtual Secret passphraseKey(AuthProtocol protocol, std::string_view passphrase) const = 0;

  // What UsmSession does, for the window.
  virtual void setSettings(UsmSettings settings) = 0;
  virtual const UsmSettings& settings() const = 0;
  virtual void setUserName(std::string name) = 0;
  virtual Expected<UsmSession::Send> begin(const std::string& agent, std::uint8_t pduTag, const std::string& oid,
                                           UsmSession::Clock::time_point now) = 0;
  virtual UsmSession::Outcome receive(Bytes datagram, const Peer& sender, const PendingRequest& asked,
                                      UsmSession::Clock::time_point now) = 0;
  virtual bool discovering() const = 0;
  virtual void end() = 0;
};

}  // namespace pellinor

// The module's one entry point: a session whose privacy salt starts at `salt`.
extern "C" pellinor::Snmpv3Module* pellinor_snmpv3_create(std::uint64_t salt);
