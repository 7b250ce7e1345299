// The one driver that runs every engine, with a scripted engine in place of a press or a walk and
// a plain socket as the agent on loopback: where it sends, when it wakes the engine, what it hands
// up, and that it goes quiet once the engine is over.
#include <gtest/gtest.h>

#include <QTest>
#include <QUdpSocket>
#include <string>
#include <vector>

#include "session/engine_driver.h"

namespace pellinor {
namespace {

using namespace std::chrono_literals;
using Clock = EngineClock;

Octets octetsOf(const std::string& text) { return Octets(text.begin(), text.end()); }

// Sends "ask" where it is told, asks to be woken `wait` after it went out, and says each answer
// and each wake as a result. A datagram reading "stale" is ignored, as one of an earlier request.
class ScriptedEngine final : public Engine<std::string> {
 public:
  Destination to;
  std::chrono::milliseconds wait = 100ms;
  bool overWhenWoken = false;
  std::optional<Clock::time_point> wakeAt;
  std::vector<Clock::time_point> woken;
  int arrivals = 0;

  Turn<std::string> start(Clock::time_point) override { return Turn<std::string>{.send = Outgoing{octetsOf("ask"), to}}; }
  Turn<std::string> sent(const Peer&, Clock::time_point now) override {
    wakeAt = now + wait;
    return Turn<std::string>{.wakeAt = wakeAt};
  }
  Turn<std::string> sendFailed(const std::string& why, Clock::time_point) override {
    return Turn<std::string>{.results = {"failed: " + why}};
  }
  Turn<std::string> arrived(Bytes datagram, const Peer&, Clock::time_point) override {
    ++arrivals;
    const std::string text(datagram.begin(), datagram.end());
    if (text == "stale") return Turn<std::string>{.wakeAt = wakeAt};
    wakeAt.reset();
    return Turn<std::string>{.results = {"answer: " + text}};
  }
  Turn<std::string> wake(Clock::time_point now) override {
    woken.push_back(now);
    wakeAt.reset();
    return Turn<std::string>{.results = {"woken"}, .over = overWhenWoken};
  }
};

class Driver : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(agent.bind(QHostAddress::LocalHost, 0)); }

  // The agent's copy of what reached it, and the port it came from.
  QByteArray receive(quint16* from = nullptr) {
    if (!QTest::qWaitFor([this] { return agent.hasPendingDatagrams(); }, 2000)) return {};
    QByteArray datagram(static_cast<qsizetype>(agent.pendingDatagramSize()), '\0');
    QHostAddress sender;
    quint16 port = 0;
    agent.readDatagram(datagram.data(), datagram.size(), &sender, &port);
    if (from) *from = port;
    return datagram;
  }
  void answer(const QByteArray& datagram) { agent.writeDatagram(datagram, QHostAddress::LocalHost, endpoint.localPort()); }

  QUdpSocket agent;
  UdpEndpoint endpoint;
  ScriptedEngine engine;
  std::vector<std::string> results;
  EngineDriver<std::string> driver{engine, &endpoint, [this](std::string&& result) { results.push_back(std::move(result)); }};
};

TEST_F(Driver, SendsWhereTheEngineSaysAndWakesItAtTheTimeAsked) {
  const struct {
    const char* what;
    Destination to;
  } cases[] = {
      {"a host as typed", Destination::typed("127.0.0.1", 0)},
      {"an address already known", Destination::known(toPeer(QHostAddress::LocalHost, 0))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    engine = ScriptedEngine{};
    engine.to = c.to;
    if (engine.to.peer)
      engine.to.peer->port = agent.localPort();
    else
      engine.to.port = agent.localPort();
    results.clear();
    driver.start();
    EXPECT_EQ(receive(), "ask");
    ASSERT_TRUE(engine.wakeAt.has_value()) << "the engine heard that its datagram went out";
    const Clock::time_point asked = *engine.wakeAt;
    ASSERT_TRUE(QTest::qWaitFor([this] { return !engine.woken.empty(); }, 2000));
    EXPECT_GE(engine.woken.front(), asked);
    EXPECT_LT(engine.woken.front(), asked + 500ms);
    EXPECT_EQ(results, std::vector<std::string>{"woken"});
  }
}

TEST_F(Driver, AnAnswerIsHandedUpAndAStaleDatagramChangesNothing) {
  engine.to = Destination::known(toPeer(QHostAddress::LocalHost, agent.localPort()));
  engine.wait = 300ms;
  driver.start();
  ASSERT_EQ(receive(), "ask");
  const Clock::time_point asked = *engine.wakeAt;
  answer("stale");
  ASSERT_TRUE(QTest::qWaitFor([this] { return engine.arrivals == 1; }, 2000));
  EXPECT_TRUE(results.empty());
  // The wake still comes when it was asked for: not earlier, not put off, not dropped.
  ASSERT_TRUE(QTest::qWaitFor([this] { return !engine.woken.empty(); }, 2000));
  EXPECT_GE(engine.woken.front(), asked);
  EXPECT_LT(engine.woken.front(), asked + 500ms);

  // An answer that ends the wait: no wake follows it.
  driver.start();
  ASSERT_EQ(receive(), "ask");
  answer("value");
  ASSERT_TRUE(QTest::qWaitFor([this] { return engine.arrivals == 2; }, 2000));
  QTest::qWait(450);
  EXPECT_EQ(engine.woken.size(), 1u);
  EXPECT_EQ(results, (std::vector<std::string>{"woken", "answer: value"}));
}

TEST_F(Driver, OnceTheEngineIsOverNothingMoreReachesIt) {
  engine.to = Destination::known(toPeer(QHostAddress::LocalHost, agent.localPort()));
  engine.wait = 50ms;
  engine.overWhenWoken = true;
  driver.start();
  ASSERT_EQ(receive(), "ask");
  ASSERT_TRUE(QTest::qWaitFor([this] { return !engine.woken.empty(); }, 2000));
  EXPECT_FALSE(driver.running());
  answer("late");
  QTest::qWait(200);
  EXPECT_EQ(engine.arrivals, 0);
  EXPECT_EQ(engine.woken.size(), 1u);
  EXPECT_FALSE(agent.hasPendingDatagrams()) << "nothing more was sent";
  EXPECT_EQ(results, std::vector<std::string>{"woken"});
}

}  // namespace
}  // namespace pellinor
