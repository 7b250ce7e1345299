/*
 * Puts the module interface over one USM session: nearly every call is forwarded to it unchanged,
 * so keys, engine states and the salt's use are the session's business. Callers hold only the
 * abstract type and get the object from the factory at the end. The one answer worked out here is
 * which other AES key extension may be tried, and it reads only the credentials.
 */
#include "security/snmpv3_module.h"

namespace pellinor {
namespace {

class Module final : public Snmpv3Module {
 public:
  explicit Module(std::uint64_t salt) : session_(salt) {}

  PassphraseKey passphraseKey(AuthProtocol protocol, std::string_view passphrase) const override {
    // Making a key changes no agent's state, only what forgetting reaches.
    return session_.passphraseKey(protocol, passphrase);
  }
  void forgetPassphrases() override { session_.forgetPassphrases(); }
  // The move lets the key's secret pages change hands instead of being copied into a second set.
  PassphraseKey adoptKey(Secret key) const override { return session_.adoptKey(std::move(key)); }
  std::optional<LocalizedKeys> localizedKeys(const std::string& agent,
                                             const UsmCredentials& credentials) const override {
    return session_.localizedKeys(agent, credentials);
  }
  std::optional<PrivProtocol> otherAesKeyExtension(const UsmCredentials& credentials) const override {
    // The order matters: both optionals are tested before they are dereferenced, so credentials
    // lacking either protocol give nullopt.
    if (!credentials.auth || !credentials.priv || !aesExtensionsDiffer(*credentials.auth, *credentials.priv))
      return std::nullopt;
    return otherAesExtension(*credentials.priv);
  }
  const Octets& engineId(const std::string& agent) const override { return session_.engineId(agent); }
  void heard(const std::string& agent, const EngineState& state, Clock::time_point now) override {
    session_.heard(agent, state, now);
  }
  void forget(const std::string& agent) override { session_.forget(agent); }
  Expected<Octets> discovery(std::int32_t msgId) const override { return session_.discovery(msgId); }
  Expected<Octets> request(const std::string& agent, const std::string& userName, const UsmCredentials& credentials,
                           const RequestPdu& pdu, std::int32_t msgId, Clock::time_point now,
                           std::optional<PrivProtocol> privacy) override {
    return session_.request(agent, userName, credentials, pdu, msgId, now, privacy);
  }
  V3Answer open(const std::string& agent, const std::string& userName, const UsmCredentials& credentials,
                Bytes datagram, const Peer& sender, const PendingRequest& asked, bool discovery,
                std::optional<PrivProtocol> privacy) override {
    return session_.open(agent, userName, credentials, datagram, sender, asked, discovery, privacy);
  }

 private:
  // Mutable because const methods such as passphraseKey call into it too; const on them is
  // therefore no promise that the session stays unchanged.
  mutable UsmSession session_;
};

}  // namespace

// Each call makes a module with its own session, sharing no keys with another.
std::unique_ptr<Snmpv3Module> makeSnmpv3Module(std::uint64_t salt) { return std::make_unique<Module>(salt); }

}  // namespace pellinor
