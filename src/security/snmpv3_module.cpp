#include "security/snmpv3_module.h"

namespace pellinor {
namespace {

class Module final : public Snmpv3Module {
 public:
  explicit Module(std::uint64_t salt) : session_(salt) {}

  Secret passphraseKey(AuthProtocol protocol, std::string_view passphrase) const override {
    return passwordToKey(protocol, passphrase);
  }
  void setSettings(UsmSettings settings) override { session_.setSettings(std::move(settings)); }
  const UsmSettings& settings() const override { return session_.settings(); }
  std::uint64_t settingsGeneration() const override { return session_.settingsGeneration(); }
  std::optional<PrivProtocol> otherAesKeyExtension() const override {
    const UsmSettings& settings = session_.settings();
    if (!settings.auth || !settings.priv || !aesExtensionsDiffer(*settings.auth, *settings.priv)) return std::nullopt;
    return otherAesExtension(*settings.priv);
  }
  void setUserName(std::string name) override { session_.setUserName(std::move(name)); }
  const Octets& engineId(const std::string& agent) const override { return session_.engineId(agent); }
  void heard(const std::string& agent, const EngineState& state, Clock::time_point now) override {
    session_.heard(agent, state, now);
  }
  void forget(const std::string& agent) override { session_.forget(agent); }
  Expected<Octets> discovery(std::int32_t msgId) const override { return session_.discovery(msgId); }
  Expected<Octets> request(const std::string& agent, const RequestPdu& pdu, std::int32_t msgId,
                           Clock::time_point now, std::optional<PrivProtocol> privacy) override {
    return session_.request(agent, pdu, msgId, now, privacy);
  }
  V3Answer open(const std::string& agent, Bytes datagram, const Peer& sender, const PendingRequest& asked,
                bool discovery, std::optional<PrivProtocol> privacy) override {
    return session_.open(agent, datagram, sender, asked, discovery, privacy);
  }

 private:
  UsmSession session_;
};

}  // namespace

std::unique_ptr<Snmpv3Module> makeSnmpv3Module(std::uint64_t salt) { return std::make_unique<Module>(salt); }

}  // namespace pellinor
