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
  void setUserName(std::string name) override { session_.setUserName(std::move(name)); }
  Expected<UsmSession::Send> begin(const std::string& agent, std::uint8_t pduTag, const std::string& oid,
                                   UsmSession::Clock::time_point now) override {
    return session_.begin(agent, pduTag, oid, now);
  }
  UsmSession::Outcome receive(Bytes datagram, const Peer& sender, const PendingRequest& asked,
                              UsmSession::Clock::time_point now) override {
    return session_.receive(datagram, sender, asked, now);
  }
  bool discovering() const override { return session_.discovering(); }
  void end() override { session_.end(); }

 private:
  UsmSession session_;
};

}  // namespace
}  // namespace pellinor

extern "C" __attribute__((visibility("default"))) pellinor::Snmpv3Module* pellinor_snmpv3_create(std::uint64_t salt) {
  return new pellinor::Module(salt);
}
