// SNMPv3's message carries the one writer's PDU as it is, whatever it asks and however it is protected.
#include <gtest/gtest.h>

#include "request/snmp_request.h"
#include "security/usm_message.h"
#include "support/answers.h"
#include "support/arcs.h"
#include "support/usm_users.h"

namespace pellinor {
namespace {

using testing::operator+;

// Builds the same three-binding request for a user without protection and for one with
// authentication and privacy, opens each message again, and compares the scoped PDU with one put
// together by hand around encodePdu's own output.
TEST(V3Wrapper, TheScopedPduHoldsTheContextAndTheWritersPduOctetForOctet) {
  const Octets engineId = {0x80, 0x00, 0x1F, 0x88, 0x80, 0x01, 0x02, 0x03, 0x04};
  RequestPdu pdu = getRequestOf({arcsOf("1.3.6.1.2.1.1.1.0"), arcsOf("1.3.6.1.2.1.1.3.0"), arcsOf("1.3.6.1.2.1.2.2.1.10.1")});
  // A value on one of the further bindings shows that the wrapper carries values too, not just
  // names.
  pdu.more[0].value = {kTimeTicks, {0x01, 0x00}};
  // Encoded with 31, the request-id given below; msgId is 30, so a mix-up of the two would change
  // the octets.
  const Octets written = encodePdu(pdu, 31).value();
  const UsmUser plain{.name = "noauth"};
  const testing::SnmpdUser& c = testing::kSnmpdUsers[1];
  const UsmUser authPriv = testing::localizedUser(c.name, c.auth, c.authPassphrase, c.priv, c.privPassphrase, engineId);
  for (const UsmUser* user : {&plain, &authPriv}) {
    const Expected<Octets> built =
        buildV3Request({.msgId = 30, .requestId = 31, .pdu = pdu, .contextName = "bridge1", .salt = 3}, {engineId, 2, 900},
                       *user, false);
    ASSERT_TRUE(built.ok()) << built.error();
    const Expected<V3Message> read = readV3Message(built.value());
    ASSERT_TRUE(read.ok()) << read.error();
    const Expected<ScopedPdu> opened = openScopedPdu(*user, read.value());
    ASSERT_TRUE(opened.ok()) << opened.error();
    const Octets scopedContent = Octets{0x04, static_cast<std::uint8_t>(engineId.size())} + engineId +
                                 Octets{0x04, 0x07, 'b', 'r', 'i', 'd', 'g', 'e', '1'} + written;
    // One length octet is enough only below 128. The context fields take 11 and 9 octets of that,
    // so a much longer PDU would need the long form here.
    const Octets expected = Octets{0x30, static_cast<std::uint8_t>(scopedContent.size())} + scopedContent;
    // Opened in plain it is the scoped PDU's content; decrypted, the whole scoped PDU and any padding behind it.
    const Octets& wanted = read.value().encrypted ? expected : scopedContent;
    const Octets& plaintext = opened.value().plaintext;
    // This has to end the test: with a shorter plaintext the range below would run past its end.
    ASSERT_GE(plaintext.size(), wanted.size()) << user->name;
    EXPECT_EQ(Octets(plaintext.begin(), plaintext.begin() + static_cast<std::ptrdiff_t>(wanted.size())), wanted) << user->name;
    EXPECT_EQ(read.value().encrypted, user->priv.has_value());
  }
}

}  // namespace
}  // namespace pellinor
