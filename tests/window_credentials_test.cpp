// Each press and each walk goes out under the settings it started with: two walks and a press
// under three users at once against snmpsim, every request's user read where the agent gets it;
// "Forget passphrases" ends a walk under the wiped keys, in words; and a form deleted mid-walk
// ends the walk before what it sends through goes.
#include <gtest/gtest.h>

#include <QNetworkDatagram>
#include <QPointer>
#include <QTimer>
#include <QUdpSocket>
#include <map>
#include <memory>
#include <set>

#include "security/usm_message.h"
#include "support/snmpsim_agent.h"
#include "support/window_driving.h"
#include "window/form1.h"
#include "window/snmpv3_dialog.h"
#include "window/walk_model.h"
#include "window/walk_window.h"

namespace pellinor {
namespace {

using namespace pellinor::testing;

constexpr const char* kContext = "pellinor";
constexpr const char* kWalked = "1.3.6.1.2.1.2.2.1.2";
constexpr int kObjects = 60;

struct Walker {
  const char* name;
  SnmpsimUser sim;
  V3Choice choice;
};

const Walker kWalkers[] = {
    {"walker-a", {"walker-a", "SHA", "walker-a auth", "AES", "walker-a priv"}, {"SHA-1", "walker-a auth", "AES-128", "walker-a priv", kContext}},
    {"walker-b", {"walker-b", "MD5", "walker-b auth", "DES", "walker-b priv"}, {"MD5", "walker-b auth", "DES", "walker-b priv", kContext}},
    {"presser", {"presser", "SHA256", "presser auth", "AES", "presser priv"}, {"SHA-256", "presser auth", "AES-128", "presser priv", kContext}},
};

std::vector<std::string> records() {
  std::vector<std::string> lines{"1.3.6.1.2.1.1.1.0|4|Pellinor snmpsim agent"};
  for (int i = 1; i <= kObjects; ++i) lines.push_back(std::string(kWalked) + "." + std::to_string(i) + "|4|port " + std::to_string(i));
  return lines;
}

// A loopback relay in front of the agent: each client port gets a socket of its own towards the
// agent, every datagram waits `delay` each way (so that requests of several clients interleave),
// and the user name of every request (USM's parameters are never encrypted) is noted by the
// client port it came from.
class UserNotingRelay : public QObject {
 public:
  UserNotingRelay(std::uint16_t agentPort, std::chrono::milliseconds delay) : agentPort_(agentPort), delay_(delay) {
    front_.bind(QHostAddress::LocalHost, 0);
    connect(&front_, &QUdpSocket::readyRead, this, [this] {
      while (front_.hasPendingDatagrams()) fromClient(front_.receiveDatagram());
    });
  }
  std::uint16_t port() const { return front_.localPort(); }
  // By client port: the user name of each request that named one.
  const std::map<quint16, std::multiset<std::string>>& users() const { return users_; }

 private:
  void fromClient(const QNetworkDatagram& datagram) {
    const QByteArray data = datagram.data();
    const quint16 client = static_cast<quint16>(datagram.senderPort());
    const Expected<V3Message> read =
        readV3Message(Bytes(reinterpret_cast<const std::uint8_t*>(data.constData()), static_cast<std::size_t>(data.size())));
    if (read.ok() && !read.value().userName.empty()) users_[client].insert(read.value().userName);
    QUdpSocket*& back = backs_[client];
    if (!back) {
      back = new QUdpSocket(this);
      back->bind(QHostAddress::LocalHost, 0);
      connect(back, &QUdpSocket::readyRead, this, [this, back, client] {
        while (back->hasPendingDatagrams()) {
          const QByteArray answer = back->receiveDatagram().data();
          QTimer::singleShot(delay_, this, [this, answer, client] { front_.writeDatagram(answer, QHostAddress::LocalHost, client); });
        }
      });
    }
    QTimer::singleShot(delay_, this, [this, back, data] { back->writeDatagram(data, QHostAddress::LocalHost, agentPort_); });
  }

  QUdpSocket front_;
  std::map<quint16, QUdpSocket*> backs_;
  std::map<quint16, std::multiset<std::string>> users_;
  std::uint16_t agentPort_;
  std::chrono::milliseconds delay_;
};

class WindowCredentials : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::vector<SnmpsimUser> users;
    for (const Walker& walker : kWalkers) users.push_back(walker.sim);
    agent_ = new SnmpsimAgent({.contexts = {{kContext, records()}}, .users = users, .engineId = "80001f8880c0ffee0011223355"});
  }
  static void TearDownTestSuite() {
    delete agent_;
    agent_ = nullptr;
  }

  // Takes `walker`'s settings in the dialog, both passphrases typed, and types its name. Not
  // through "Forget passphrases", which would wipe the keys of the walks already running.
  void use(Form1& form, const Walker& walker) {
    Snmpv3Dialog* dialog = chooseSnmpV3(form);
    ASSERT_NE(dialog, nullptr);
    const V3Choice& choice = walker.choice;
    dialog->authProtocolBox->setCurrentText(choice.auth);
    dialog->privProtocolBox->setCurrentText(choice.priv);
    QTest::keyClicks(dialog->authPassphraseBox, choice.authPassphrase);
    QTest::keyClicks(dialog->privPassphraseBox, choice.privPassphrase);
    dialog->contextNameBox->setText(choice.context);
    QTest::mouseClick(dialog->buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    ASSERT_FALSE(dialog->isVisible()) << dialog->problemLabel->text().toStdString();
    form.Text2->setText(walker.name);
  }
  // Presses Walk; the window of the walk it started.
  WalkWindow* startWalk(Form1& form) {
    form.Text3->setText(kWalked);
    const auto before = form.findChildren<WalkWindow*>().size();
    form.walkButton->click();
    const auto windows = form.findChildren<WalkWindow*>();
    return windows.size() == before + 1 ? windows.back() : nullptr;
  }

  static inline SnmpsimAgent* agent_ = nullptr;
};

// Two walks and a press under three users, all under way at once: settings taken after a walk
// started never reach it, each walk finds every object, and every request from one socket went
// out as the user it started with.
TEST_F(WindowCredentials, TwoWalksAndAPressUnderThreeUsersAtOnce) {
  UserNotingRelay relay(agent_->port(), std::chrono::milliseconds(15));
  Form1 form(relay.port());
  form.Text7->setText("127.0.0.1");

  use(form, kWalkers[0]);
  WalkWindow* first = startWalk(form);
  ASSERT_NE(first, nullptr);
  use(form, kWalkers[1]);
  WalkWindow* second = startWalk(form);
  ASSERT_NE(second, nullptr);
  use(form, kWalkers[2]);
  form.Text3->setText("1.3.6.1.2.1.1.1.0");
  EXPECT_TRUE(first->running() || second->running()) << "the press is meant to overlap the walks";
  EXPECT_EQ(pressConn(form), "Pellinor snmpsim agent");

  ASSERT_TRUE(waitUntil([&] { return !first->running() && !second->running(); }, 20000));
  for (WalkWindow* window : {first, second}) {
    EXPECT_TRUE(window->statusLine()->text().startsWith("Done:")) << window->statusLine()->text().toStdString();
    EXPECT_EQ(window->listModel().rows().size(), std::size_t{kObjects});
  }

  // Three sockets, one user each: the walks' own and the window's.
  std::map<std::string, std::size_t> requestsBy;
  for (const auto& [port, names] : relay.users()) {
    ASSERT_FALSE(names.empty());
    const std::string user = *names.begin();
    EXPECT_EQ(names.count(user), names.size()) << "port " << port << " sent as more than one user";
    requestsBy[user] += names.size();
  }
  ASSERT_EQ(relay.users().size(), 3u);
  for (const Walker& walker : kWalkers) EXPECT_GT(requestsBy[walker.name], 0u) << walker.name;
  EXPECT_GT(requestsBy["walker-a"], 2u) << "a walk of many requests";
  EXPECT_GT(requestsBy["walker-b"], 2u) << "a walk of many requests";
}

// "Forget passphrases" wipes the keys a running walk holds: it ends in words, and a press under
// the settings whose keys went says so rather than sending.
TEST_F(WindowCredentials, ForgettingThePassphrasesEndsAWalkUnderThem) {
  // Slow enough that the walk is still running when its keys go.
  UserNotingRelay relay(agent_->port(), std::chrono::milliseconds(150));
  Form1 form(relay.port());
  form.Text7->setText("127.0.0.1");
  use(form, kWalkers[0]);
  WalkWindow* walk = startWalk(form);
  ASSERT_NE(walk, nullptr);
  ASSERT_TRUE(waitUntil([&] { return walk->listModel().rows().size() > 0 || !walk->running(); }, 5000));
  ASSERT_TRUE(walk->running());

  Snmpv3Dialog* dialog = chooseSnmpV3(form);
  ASSERT_NE(dialog, nullptr);
  QTest::mouseClick(dialog->forgetButton, Qt::LeftButton);
  EXPECT_FALSE(walk->running());
  EXPECT_TRUE(walk->statusLine()->text().startsWith("Ended: the passphrases were forgotten."))
      << walk->statusLine()->text().toStdString();
  QTest::mouseClick(dialog->buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);

  form.Text3->setText("1.3.6.1.2.1.1.1.0");
  EXPECT_TRUE(pressConn(form).contains("The passphrases were forgotten")) << form.Text4->toPlainText().toStdString();
}

// A form deleted while its walk runs under SNMPv3 takes the walk with it, before the SNMPv3
// module the walk sends through goes: nothing more is sent, and nothing reads the freed module.
TEST_F(WindowCredentials, DeletingTheFormWhileAWalkRunsEndsTheWalkFirst) {
  UserNotingRelay relay(agent_->port(), std::chrono::milliseconds(150));
  auto form = std::make_unique<Form1>(relay.port());
  form->Text7->setText("127.0.0.1");
  use(*form, kWalkers[0]);
  QPointer<WalkWindow> walk = startWalk(*form);
  ASSERT_NE(walk, nullptr);
  ASSERT_TRUE(waitUntil([&] { return walk->listModel().rows().size() > 0 || !walk->running(); }, 5000));
  ASSERT_TRUE(walk->running());

  const auto requestsSeen = [&relay] {
    std::size_t count = 0;
    for (const auto& [port, names] : relay.users()) count += names.size();
    return count;
  };
  form.reset();
  EXPECT_TRUE(walk.isNull());
  const std::size_t sentBefore = requestsSeen();
  // Long enough for the answer in flight to come back and, were the walk alive, a next request to go.
  QTest::qWait(700);
  EXPECT_EQ(requestsSeen(), sentBefore);
}

}  // namespace
}  // namespace pellinor
