// The whole tool: press "Conn", read the boxes. Against Debian's snmpd, and against a scripted
// agent on loopback where the test must control exactly what arrives and from where.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <QNetworkDatagram>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>
#include <thread>

#include "request/agent_address.h"
#include "support/answers.h"
#include "support/test_agent.h"
#include "support/window_driving.h"
#include "window/form1.h"

namespace pellinor {
namespace {

using namespace pellinor::testing;
using namespace std::chrono_literals;

// The same with Shift held on the button: one step to the next object.
QString shiftPressConn(Form1& form) {
  QTest::mouseClick(form.Command1, Qt::LeftButton, Qt::ShiftModifier);
  // And Shift let go: the offscreen platform has no keyboard to ask, only the events it saw.
  QTest::keyRelease(form.Command1, Qt::Key_Shift, Qt::NoModifier);
  waitUntil([&] { return !form.Text4->toPlainText().isEmpty(); });
  return form.Text4->toPlainText();
}

const std::string kLocation =
    "Building 4, third floor, server room B, rack 12, units 30 to 34, behind the blue door at the end of the "
    "corridor, ask the front desk for the key";

class WindowAgainstAgent : public ::testing::TestWithParam<std::string> {
 protected:
  static void SetUpTestSuite() {
    agent_ = new TestAgent({.sysDescr = "Pellinor window test agent",
                            .sysLocation = kLocation,
                            .sysContact = "Bench operator",
                            .limitedView = ".1.3.6.1.2.1.1.5"});
  }
  static void TearDownTestSuite() {
    delete agent_;
    agent_ = nullptr;
  }
  void SetUp() override { form_.Text7->setText(QString::fromStdString(GetParam())); }

  static inline TestAgent* agent_ = nullptr;
  Form1 form_{agent_->port()};
};

TEST_P(WindowAgainstAgent, PressingConnAtOnceShowsTheSystemDescription) {
  EXPECT_EQ(pressConn(form_), "Pellinor window test agent");
  EXPECT_EQ(form_.Text3->text(), "1.3.6.1.2.1.1.1.0");
}

TEST_P(WindowAgainstAgent, EachIdentifierShowsItsValue) {
  form_.Text3->setText(".1.3.6.1.2.1.1.2.0");
  EXPECT_TRUE(pressConn(form_).startsWith("1.3.6.1.4.1.8072."));
  EXPECT_EQ(form_.Text3->text(), "1.3.6.1.2.1.1.2.0") << "the answer's name is written back";

  form_.Text3->setText("1.3.6.1.2.1.1.3.0");
  const QString upTime = pressConn(form_);
  bool number = false;
  upTime.trimmed().toULongLong(&number);
  EXPECT_TRUE(number && upTime.endsWith('\n')) << upTime.toStdString();

  form_.Text3->setText("1.3.6.1.2.1.1.6.0");
  ASSERT_GT(kLocation.size(), 128u);
  EXPECT_EQ(pressConn(form_).toStdString(), kLocation);
}

TEST_P(WindowAgainstAgent, MissingObjectIsNamedAndTheOidBoxKept) {
  form_.Text3->setText("1.3.6.1.2.1.1.99.0");
  EXPECT_EQ(pressConn(form_), "The agent answered noSuchName (error-status 2, error-index 1).\n");
  EXPECT_EQ(form_.Text3->text(), "1.3.6.1.2.1.1.99.0");
}

TEST_P(WindowAgainstAgent, RefusedIdentifierIsExplainedAndKept) {
  form_.Text3->setText("1.3.6.x");
  EXPECT_EQ(pressConn(form_), "The OID arc \"x\" is not a decimal number.");
  EXPECT_EQ(form_.Text3->text(), "1.3.6.x");
}

TEST_P(WindowAgainstAgent, ShiftStepsToEachNextObjectAndAPlainPressAsksForTheOneInTheBox) {
  ASSERT_EQ(form_.Text3->text(), "1.3.6.1.2.1.1.1.0");
  EXPECT_TRUE(shiftPressConn(form_).startsWith("1.3.6.1.4.1.8072."));
  EXPECT_EQ(form_.Text3->text(), "1.3.6.1.2.1.1.2.0");
  bool number = false;
  shiftPressConn(form_).trimmed().toULongLong(&number);
  EXPECT_TRUE(number);
  EXPECT_EQ(form_.Text3->text(), "1.3.6.1.2.1.1.3.0");
  EXPECT_EQ(shiftPressConn(form_), "Bench operator");
  EXPECT_EQ(form_.Text3->text(), "1.3.6.1.2.1.1.4.0");

  // A GetRequest for what is in the box: the same object again, not the one after it.
  EXPECT_EQ(pressConn(form_), "Bench operator");
  EXPECT_EQ(form_.Text3->text(), "1.3.6.1.2.1.1.4.0");
}

TEST_P(WindowAgainstAgent, StepPastTheEndOfTheAgentsViewSaysNothingFollowsAndKeepsTheOid) {
  form_.Text2->setText("limited");  // sees sysName alone
  form_.Text3->setText("1.3.6.1.2.1.1.4.0");
  EXPECT_FALSE(shiftPressConn(form_).isEmpty());
  EXPECT_EQ(form_.Text3->text(), "1.3.6.1.2.1.1.5.0");
  EXPECT_EQ(shiftPressConn(form_), "Nothing follows 1.3.6.1.2.1.1.5.0 at this agent (noSuchName).\n");
  EXPECT_EQ(form_.Text3->text(), "1.3.6.1.2.1.1.5.0") << "so that pressing again does not skip ahead";
}

TEST_P(WindowAgainstAgent, NameTypedIsAskedAndTheAnswerIsSaidByName) {
  form_.Text3->setText("sysDescr.0");
  EXPECT_EQ(pressConn(form_), "Pellinor window test agent");
  EXPECT_EQ(form_.Text3->text(), "1.3.6.1.2.1.1.1.0") << "the write-back stays dotted";
  EXPECT_EQ(form_.meaningLine->accessibleName(), "SNMPv2-MIB::sysDescr.0 = Pellinor window test agent");
  EXPECT_EQ(form_.meaningLine->toolTip(), form_.meaningLine->accessibleName());

  // A bare column name, stepped with GetNext: the first interface, named.
  form_.Text3->setText("ifDescr");
  const QString first = shiftPressConn(form_);
  EXPECT_EQ(form_.Text3->text(), "1.3.6.1.2.1.2.2.1.2.1");
  EXPECT_EQ(form_.meaningLine->accessibleName(), "IF-MIB::ifDescr.1 = " + first);

  form_.Text3->setText("IF-MIB::ifOperStatus.1");
  EXPECT_EQ(pressConn(form_), "1\n");
  EXPECT_EQ(form_.meaningLine->accessibleName(), "IF-MIB::ifOperStatus.1 = up(1)");

  form_.Text3->setText("ifOperStatu.1");
  EXPECT_EQ(pressConn(form_), "No MIB object is named \"ifOperStatu\".");
  EXPECT_EQ(form_.meaningLine->accessibleName(), "") << "the line describes only an answer";
  EXPECT_EQ(form_.Text3->text(), "ifOperStatu.1") << "what was typed is kept";
}

// SNMPv1 cannot carry a Counter64: with SNMPv1 chosen, such an object goes out as SNMPv2c,
// typed by name or by numbers, and the meaning line says so. Nothing else changes version.
TEST_P(WindowAgainstAgent, ACounter64IsAskedWithSnmpV2cEvenWithSnmpV1Chosen) {
  ASSERT_EQ(form_.versionBox->currentText(), "SNMPv1");
  for (const char* typed : {"ifHCInOctets.1", "1.3.6.1.2.1.31.1.1.1.6.1"}) {
    form_.Text3->setText(typed);
    const QString value = pressConn(form_);
    bool number = false;
    value.trimmed().toULongLong(&number);
    EXPECT_TRUE(number && value.endsWith('\n')) << typed << ": " << value.toStdString();
    EXPECT_EQ(form_.meaningLine->accessibleName(), "IF-MIB::ifHCInOctets.1 = " + value.trimmed() +
                                                       " (asked with SNMPv2c: SNMPv1 cannot carry a Counter64)")
        << typed;
  }
  // A 32-bit counter stays with the version chosen: the SNMPv1-only community still answers it.
  form_.Text2->setText("onlyv1");
  form_.Text3->setText("ifInOctets.1");
  bool number = false;
  pressConn(form_).trimmed().toULongLong(&number);
  EXPECT_TRUE(number);
  EXPECT_EQ(form_.versionBox->currentText(), "SNMPv1") << "the choice is the user's";
}

// One community that only SNMPv1 may use and one that only SNMPv2c may use: the version chosen
// gets the value, the other gets the notice, naming the version and suggesting the other.
TEST_P(WindowAgainstAgent, EachVersionIsAnsweredOnlyWhereTheAgentAcceptsIt) {
  form_.setNoAnswerNoticeDelay(300ms);
  struct Case {
    const char* community;
    int version;
    bool answered;
    const char* notice;
  };
  const Case cases[] = {
      {"onlyv1", 0, true, ""},
      {"onlyv1", 1, false, "SNMPv2c, or choose SNMPv1 in the version list."},
      {"onlyv2c", 1, true, ""},
      {"onlyv2c", 0, false, "SNMPv1, or choose SNMPv2c in the version list."},
  };
  for (const Case& c : cases) {
    form_.Text2->setText(c.community);
    form_.versionBox->setCurrentIndex(c.version);
    form_.Text3->setText("1.3.6.1.2.1.1.1.0");
    const QString shown = pressConn(form_, 5000);
    if (c.answered) {
      EXPECT_EQ(shown, "Pellinor window test agent") << c.community << " " << c.version;
    } else {
      EXPECT_TRUE(shown.startsWith("No answer from ")) << shown.toStdString();
      EXPECT_TRUE(shown.endsWith(QString("and that the agent accepts ") + c.notice)) << shown.toStdString();
    }
  }
}

// SNMPv2c's exceptions from a real agent, in words; the OID box keeps what was asked.
TEST_P(WindowAgainstAgent, SnmpV2cExceptionsAreSaidInWords) {
  form_.versionBox->setCurrentIndex(1);
  form_.Text3->setText("1.3.6.1.2.1.1.99.0");
  EXPECT_EQ(pressConn(form_), "No such object at this agent (noSuchObject).\n");
  EXPECT_EQ(form_.meaningLine->accessibleName(), "SNMPv2-MIB::system.99.0: noSuchObject.");
  form_.Text3->setText("1.3.6.1.2.1.1.1.7");
  EXPECT_EQ(pressConn(form_), "No such instance at this agent (noSuchInstance).\n");
  EXPECT_EQ(form_.Text3->text(), "1.3.6.1.2.1.1.1.7");
  EXPECT_EQ(form_.meaningLine->accessibleName(), "SNMPv2-MIB::sysDescr.7: noSuchInstance.");
  form_.Text2->setText("limited");  // sees sysName alone
  form_.Text3->setText("1.3.6.1.2.1.1.5.0");
  EXPECT_EQ(shiftPressConn(form_), "Nothing follows 1.3.6.1.2.1.1.5.0 at this agent (endOfMibView).\n");
  EXPECT_EQ(form_.Text3->text(), "1.3.6.1.2.1.1.5.0") << "so that pressing again does not skip ahead";
  EXPECT_EQ(form_.meaningLine->accessibleName(),
            "SNMPv2-MIB::sysName.0 (GetNext): endOfMibView, nothing follows it at this agent.");
}

// The window's own default is 161 here, so only the typed port can reach the agent.
TEST_P(WindowAgainstAgent, PortTypedInTheAddressBoxIsAsked) {
  Form1 form;
  form.Text7->setText(QString::fromStdString(agentAddressText(GetParam(), agent_->port(), kAgentPort)));
  EXPECT_EQ(pressConn(form), "Pellinor window test agent") << form.Text7->text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Hosts, WindowAgainstAgent, ::testing::Values("127.0.0.1", "::1"),
                         [](const auto& info) { return info.index == 0 ? std::string("ipv4") : std::string("ipv6"); });

TEST(WindowE2e, AddressThatCannotBeResolvedIsExplained) {
  Form1 form(freeLoopbackPort());
  form.Text7->setText("no such host");  // refused on its form, with no query to a name server
  EXPECT_TRUE(pressConn(form).startsWith("Cannot find the agent \"no such host\""));
}

// An agent whose every answer the test writes itself.
class ScriptedAgent {
 public:
  ScriptedAgent() { socket_.bind(QHostAddress::LocalHost, 0); }
  quint16 port() const { return socket_.localPort(); }

  // The next request, or an invalid datagram if none comes.
  QNetworkDatagram nextRequest(int timeoutMs = 5000) {
    waitUntil([&] { return socket_.hasPendingDatagrams(); }, timeoutMs);
    return socket_.receiveDatagram();
  }
  bool heardNothingMore() { return !socket_.hasPendingDatagrams(); }
  // For sending from another thread, as an agent in another process would.
  int descriptor() const { return static_cast<int>(socket_.socketDescriptor()); }

  static std::int64_t requestIdOf(const QByteArray& request) {
    return testing::requestIdOf(reinterpret_cast<const std::uint8_t*>(request.constData()),
                                static_cast<std::size_t>(request.size()));
  }

  void reply(const QNetworkDatagram& request, const Octets& datagram) { send(datagram, request); }
  void send(const Octets& datagram, const QNetworkDatagram& to) {
    socket_.writeDatagram(QByteArray(reinterpret_cast<const char*>(datagram.data()), static_cast<qsizetype>(datagram.size())),
                          to.senderAddress(), static_cast<quint16>(to.senderPort()));
  }

 private:
  QUdpSocket socket_;
};

Octets textAnswer(std::int64_t requestId, const std::string& text, const Octets& name = kSysDescrName) {
  return answer({.requestId = integerContent(requestId), .name = name, .value = tlv(kOctetString, bytesOf(text))});
}

void sendFrom(QUdpSocket& socket, const Octets& datagram, quint16 port) {
  socket.writeDatagram(QByteArray(reinterpret_cast<const char*>(datagram.data()), static_cast<qsizetype>(datagram.size())),
                       QHostAddress::LocalHost, port);
}

// A window and a scripted agent; press() sends a request and has it in hand at the agent.
class ScriptedExchange : public ::testing::Test {
 protected:
  // The request this press sent (an invalid datagram, and a failed expectation, if none came).
  QNetworkDatagram press() {
    form.Command1->click();
    QNetworkDatagram request = agent.nextRequest();
    EXPECT_TRUE(request.isValid()) << "the window sent no request";
    return request;
  }
  bool responsesBecome(const QString& text) {
    return waitUntil([&] { return form.Text4->toPlainText() == text; });
  }
  void nothingShownFor(int ms) {
    QTest::qWait(ms);
    EXPECT_EQ(form.Text4->toPlainText(), "");
    EXPECT_EQ(form.Text3->text(), "1.3.6.1.2.1.1.1.0");
  }

  ScriptedAgent agent;
  Form1 form{agent.port()};
  QUdpSocket forger;
};

QString otherSenderNotice(const QString& from, quint16 fromPort, quint16 askedPort) {
  return QString("An answer to this request came from %1 port %2, not from 127.0.0.1 port %3, which was asked. "
                 "Enter %1:%2 to accept answers from it.")
      .arg(from)
      .arg(fromPort)
      .arg(askedPort);
}

QString noAnswerNotice(const QString& agent, const QString& seconds) {
  return QString("No answer from %1 after %2 seconds. Check the address and the community string, and that the "
                 "agent accepts SNMPv1, or choose SNMPv2c in the version list.")
      .arg(agent, seconds);
}

// A multi-homed agent, or one behind NAT, answers from an address or port that was not asked.
TEST_F(ScriptedExchange, AnswerFromElsewhereIsNamedNotShownAndTheAgentsOwnStillShows) {
  form.setNoAnswerNoticeDelay(200ms);
  for (const char* elsewhere : {"127.0.0.1", "127.0.0.2"}) {
    QUdpSocket other;
    ASSERT_TRUE(other.bind(QHostAddress(elsewhere), 0)) << elsewhere;
    const QNetworkDatagram request = press();
    const std::int64_t id = ScriptedAgent::requestIdOf(request.data());
    sendFrom(other, textAnswer(id, "from elsewhere", {0x2B, 6, 1, 4, 1, 9}), form.pwSocket->localPort());
    const QString notice = otherSenderNotice(elsewhere, other.localPort(), agent.port());
    EXPECT_TRUE(responsesBecome(notice)) << form.Text4->toPlainText().toStdString();
    QTest::qWait(400);  // twice the no-answer delay: the more telling notice stays
    EXPECT_EQ(form.Text4->toPlainText(), notice);
    EXPECT_EQ(form.Text3->text(), "1.3.6.1.2.1.1.1.0") << "nothing of the stray answer is shown";

    agent.reply(request, textAnswer(id, "genuine"));
    EXPECT_TRUE(responsesBecome("genuine")) << elsewhere;
  }
}

TEST_F(ScriptedExchange, SilenceIsSaidAndALateAnswerStillShows) {
  form.setNoAnswerNoticeDelay(200ms);
  const QNetworkDatagram request = press();
  EXPECT_TRUE(responsesBecome(noAnswerNotice(QString("127.0.0.1 port %1").arg(agent.port()), "0.2")))
      << form.Text4->toPlainText().toStdString();
  EXPECT_TRUE(agent.heardNothingMore()) << "a notice, not a retry";
  EXPECT_TRUE(form.Command1->isEnabled());

  agent.reply(request, textAnswer(ScriptedAgent::requestIdOf(request.data()), "late", {0x2B, 6, 1, 2, 1, 1, 5, 0}));
  EXPECT_TRUE(responsesBecome("late"));
  EXPECT_EQ(form.Text3->text(), "1.3.6.1.2.1.1.5.0");

  // A name typed is named with the address it was found at.
  form.Text7->setText("localhost");
  press();
  EXPECT_TRUE(responsesBecome(noAnswerNotice(QString("localhost (127.0.0.1) port %1").arg(agent.port()), "0.2")))
      << form.Text4->toPlainText().toStdString();
}

TEST_F(ScriptedExchange, NoNoticeOnceTheAgentHasAnsweredInAnyWay) {
  form.setNoAnswerNoticeDelay(150ms);
  const std::pair<const char*, Octets (*)(std::int64_t)> answers[] = {
      {"a value", [](std::int64_t id) { return textAnswer(id, "value"); }},
      {"an error-status",
       [](std::int64_t id) { return answer({.requestId = integerContent(id), .errorStatus = {2}, .errorIndex = {1}}); }},
      {"a malformed answer", [](std::int64_t) { return Octets{0x30, 0x7F, 0x02}; }},
  };
  for (const auto& [what, reply] : answers) {
    const QNetworkDatagram request = press();
    agent.reply(request, reply(ScriptedAgent::requestIdOf(request.data())));
    ASSERT_TRUE(waitUntil([&] { return !form.Text4->toPlainText().isEmpty(); })) << what;
    const QString shown = form.Text4->toPlainText();
    QTest::qWait(400);
    EXPECT_EQ(form.Text4->toPlainText(), shown) << what;
  }
}

TEST_F(ScriptedExchange, NoNoticeAfterARequestThatDidNotGoOut) {
  form.setNoAnswerNoticeDelay(150ms);
  const std::pair<const char*, const char*> refused[] = {
      {"127.0.0.1", "1.3.6.x"}, {"127.0.0.1:0", "1.3.6.1.2.1.1.1.0"}, {"no such host", "1.3.6.1.2.1.1.1.0"}};
  for (const auto& [address, oid] : refused) {
    form.Text7->setText(address);
    form.Text3->setText(oid);
    form.Command1->click();
    ASSERT_TRUE(waitUntil([&] { return !form.Text4->toPlainText().isEmpty(); })) << address;
    const QString said = form.Text4->toPlainText();
    QTest::qWait(400);
    EXPECT_EQ(form.Text4->toPlainText(), said) << address;
    EXPECT_TRUE(agent.heardNothingMore()) << address;
  }
}

TEST_F(ScriptedExchange, ANewPressStartsTheWaitAfresh) {
  form.setNoAnswerNoticeDelay(1000ms);
  press();
  QTest::qWait(600);
  press();
  QTest::qWait(600);  // past the first press's second, not yet the second's
  EXPECT_EQ(form.Text4->toPlainText(), "");
  EXPECT_TRUE(responsesBecome(noAnswerNotice(QString("127.0.0.1 port %1").arg(agent.port()), "1")));
}

TEST_F(ScriptedExchange, PortThatIsNotANumberIsRefusedAndNothingSent) {
  for (const char* address : {"127.0.0.1:65536", "127.0.0.1:", "[::1]:x"}) {
    form.Text7->setText(address);
    form.Command1->click();
    EXPECT_TRUE(form.Text4->toPlainText().startsWith("The port \"")) << form.Text4->toPlainText().toStdString();
    EXPECT_FALSE(agent.nextRequest(300).isValid()) << address << " went to the default port";
  }
}

TEST_F(ScriptedExchange, PortTypedInTheAddressBoxOverridesTheDefault) {
  ScriptedAgent elsewhere;
  form.Text7->setText(QString("127.0.0.1:%1").arg(elsewhere.port()));
  form.Command1->click();
  const QNetworkDatagram request = elsewhere.nextRequest();
  ASSERT_TRUE(request.isValid());
  EXPECT_TRUE(agent.heardNothingMore());
  elsewhere.reply(request, textAnswer(ScriptedAgent::requestIdOf(request.data()), "on its own port"));
  EXPECT_TRUE(responsesBecome("on its own port")) << "the sender check uses the port typed";
}

// 300 datagrams of garbage and 200 answers to an older press, all from the agent's own address
// and port and sent at once from another thread (as from another process), then the real answer.
TEST_F(ScriptedExchange, BurstFromTheAgentDoesNotPushTheRealAnswerOut) {
  const QNetworkDatagram older = press();
  const QNetworkDatagram request = press();
  const std::int64_t olderId = ScriptedAgent::requestIdOf(older.data());
  const std::int64_t id = ScriptedAgent::requestIdOf(request.data());
  sockaddr_in window{};
  window.sin_family = AF_INET;
  window.sin_port = htons(static_cast<quint16>(request.senderPort()));
  window.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const auto sendNow = [&](const Octets& datagram) {
    ::sendto(agent.descriptor(), datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&window),
             sizeof window);
  };
  std::thread burst([&] {
    for (int i = 0; i < 300; ++i) sendNow(Octets(static_cast<std::size_t>(20 + i % 200), static_cast<std::uint8_t>(i)));
    for (int i = 0; i < 200; ++i) sendNow(textAnswer(olderId, "answer to the older press"));
    sendNow(textAnswer(id, "the real answer"));
  });
  const bool shown = responsesBecome("the real answer");
  burst.join();
  EXPECT_TRUE(shown) << form.Text4->toPlainText().toStdString();
}

TEST_F(ScriptedExchange, OnlyTheAnswerToTheLatestPressShowsAndOnlyOnce) {
  const QNetworkDatagram first = press();
  const QNetworkDatagram second = press();
  const std::int64_t firstId = ScriptedAgent::requestIdOf(first.data());
  const std::int64_t secondId = ScriptedAgent::requestIdOf(second.data());
  EXPECT_EQ(firstId, 1);
  EXPECT_EQ(secondId, 2) << "each press asks with the next request-id";

  agent.reply(first, textAnswer(firstId, "late answer to the first press"));
  nothingShownFor(200);

  agent.reply(second, textAnswer(secondId, "answer", {0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x05, 0x00}));
  EXPECT_TRUE(responsesBecome("answer")) << form.Text4->toPlainText().toStdString();
  EXPECT_EQ(form.Text3->text(), "1.3.6.1.2.1.1.5.0");

  form.Text3->setText("typed meanwhile");
  agent.reply(second, textAnswer(secondId, "duplicate"));
  QTest::qWait(200);
  EXPECT_EQ(form.Text4->toPlainText(), "answer");
  EXPECT_EQ(form.Text3->text(), "typed meanwhile");
}

TEST_F(ScriptedExchange, MalformedDatagramFromTheAgentIsSaidAndTheRealAnswerStillShows) {
  const QNetworkDatagram request = press();
  agent.reply(request, {0x30, 0x7F, 0x02});
  EXPECT_TRUE(waitUntil([&] { return form.Text4->toPlainText().startsWith("Malformed answer: "); }));
  EXPECT_EQ(form.Text3->text(), "1.3.6.1.2.1.1.1.0");
  agent.reply(request, textAnswer(ScriptedAgent::requestIdOf(request.data()), "real"));
  EXPECT_TRUE(responsesBecome("real")) << form.Text4->toPlainText().toStdString();
}

TEST_F(ScriptedExchange, BurstOfAThousandDatagramsShowsNoneOfThemAndTheNextAnswerShows) {
  const QNetworkDatagram request = press();
  const std::int64_t id = ScriptedAgent::requestIdOf(request.data());
  const quint16 window = form.pwSocket->localPort();
  for (int i = 0; i < 1000; ++i) {
    switch (i % 3) {
      case 0:
        agent.reply(request, textAnswer(id + 1 + i, "stale"));  // right agent, wrong request-id
        break;
      case 1:
        sendFrom(forger, textAnswer(id, "forged"), window);  // right request-id, wrong sender
        break;
      default:
        sendFrom(forger, Octets(static_cast<std::size_t>(i % 97), static_cast<std::uint8_t>(i)), window);
    }
    // Let the window keep up, so the kernel's queue does not simply drop the flood.
    if (i % 50 == 49) QTest::qWait(5);
  }
  // The forged copies carry the request-id, so the window names where they came from; nothing
  // of any of them is shown.
  QTest::qWait(200);
  EXPECT_EQ(form.Text4->toPlainText(), otherSenderNotice("127.0.0.1", forger.localPort(), agent.port()));
  EXPECT_EQ(form.Text3->text(), "1.3.6.1.2.1.1.1.0");

  agent.reply(request, textAnswer(id, "after the flood"));
  EXPECT_TRUE(responsesBecome("after the flood")) << form.Text4->toPlainText().toStdString();
}

TEST(WindowE2e, ClosingTheWindowInsideThePumpOfAPressIsSafe) {
  ScriptedAgent agent;
  QPointer<Form1> form = new Form1(agent.port());
  form->setAttribute(Qt::WA_DeleteOnClose);
  form->show();
  // The close is processed by the pump at the start of the press, before the request is built.
  QTimer::singleShot(0, form, &QWidget::close);
  form->Command1->click();
  EXPECT_TRUE(waitUntil([&] { return form.isNull(); }));
  EXPECT_TRUE(agent.nextRequest().isValid()) << "the interrupted press still finished its work";
}

// While the agent is down, its port answers with ICMP port-unreachable: nothing may show, the
// press must not hang, and once the agent is back the next press works.
TEST(WindowFaults, AgentStopsAndStartsAgain) {
  TestAgent agent({.sysDescr = "Back again"});
  Form1 form(agent.port());
  EXPECT_EQ(pressConn(form), "Back again");

  agent.stop();
  form.Command1->click();
  QTest::qWait(500);
  EXPECT_EQ(form.Text4->toPlainText(), "");
  EXPECT_EQ(form.Text3->text(), "1.3.6.1.2.1.1.1.0");

  agent.start();
  EXPECT_EQ(pressConn(form), "Back again");
}

TEST(WindowFaults, ClosingTheWindowWhileAnswersArriveIsSafe) {
  ScriptedAgent agent;
  QPointer<Form1> form = new Form1(agent.port());
  form->setAttribute(Qt::WA_DeleteOnClose);
  form->show();
  form->Command1->click();
  const QNetworkDatagram request = agent.nextRequest();
  ASSERT_TRUE(request.isValid());
  const std::int64_t id = ScriptedAgent::requestIdOf(request.data());
  for (int i = 0; i < 50; ++i) agent.reply(request, textAnswer(id, "arriving"));
  form->close();
  EXPECT_TRUE(waitUntil([&] { return form.isNull(); }));
  QTest::qWait(100);  // whatever was still queued for the window has nowhere to go
}

}  // namespace
}  // namespace pellinor
