// A watch through the real driver against Debian's snmpd: the loopback interface's ifInOctets,
// polled once a second while the test itself sends a known byte rate over loopback, must read
// the rate the kernel counted for that interface over the same span. snmpd refreshes interface
// counters only every few seconds, so this also tries the rate tracker's spreading of a jump.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mib/mib_index.h"
#include "session/engine_driver.h"
#include "support/arcs.h"
#include "support/test_agent.h"
#include "support/window_driving.h"
#include "watch/watch_engine.h"

namespace pellinor {
namespace {

using namespace std::chrono_literals;
using testing::TestAgent;
using testing::waitUntil;

// The octets loopback received so far, as the kernel counts them (what snmpd reads too).
std::optional<std::uint64_t> loopbackReceivedOctets() {
  std::ifstream dev("/proc/net/dev");
  std::string line;
  while (std::getline(dev, line)) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    name.erase(0, name.find_first_not_of(' '));
    if (name != "lo") continue;
    std::istringstream fields(line.substr(colon + 1));
    std::uint64_t octets = 0;
    if (fields >> octets) return octets;
  }
  return std::nullopt;
}

// UDP datagrams from one loopback socket to another at a steady byte rate, on a thread of its own
// so that the event loop's work does not pace it.
class LoopbackTraffic {
 public:
  explicit LoopbackTraffic(double octetsPerSecond) : rate_(octetsPerSecond) {
    receiver_ = socket(AF_INET, SOCK_DGRAM, 0);
    sender_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ok_ = receiver_ >= 0 && sender_ >= 0 &&
          bind(receiver_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
          getsockname(receiver_, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
          connect(sender_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (ok_) thread_ = std::thread([this] { run(); });
  }
  ~LoopbackTraffic() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (receiver_ >= 0) close(receiver_);
    if (sender_ >= 0) close(sender_);
  }
  bool ok() const { return ok_; }

 private:
  void run() {
    std::vector<char> payload(1400, 'w'), drain(2048);
    const auto begun = std::chrono::steady_clock::now();
    double sent = 0;
    while (!stop_) {
      const double due = rate_ * std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
      while (sent < due && !stop_) {
        if (send(sender_, payload.data(), payload.size(), 0) < 0) break;
        sent += static_cast<double>(payload.size());
      }
      // Read what came, so that the receiver's buffer never turns datagrams away.
      while (recv(receiver_, drain.data(), drain.size(), MSG_DONTWAIT) > 0) {
      }
      std::this_thread::sleep_for(2ms);
    }
  }

  double rate_;
  int receiver_ = -1;
  int sender_ = -1;
  bool ok_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(WatchEndToEnd, LoopbackOctetRateMatchesWhatTheKernelCounted) {
  TestAgent agent;
  agent.start();
  const unsigned loopback = if_nametoindex("lo");
  ASSERT_NE(loopback, 0u) << "this machine has no loopback interface named lo";

  LoopbackTraffic traffic(2'000'000);
  ASSERT_TRUE(traffic.ok());
  QTest::qWait(500);  // the traffic settles before anything is measured

  const Arcs ifInOctets = arcsOf("1.3.6.1.2.1.2.2.1.10." + std::to_string(loopback));
  WatchEngine engine(
      Target{"127.0.0.1", agent.port(), kSnmpV2c, "public", {}}, {{ifInOctets, standardMibIndex().nameOf(ifInOctets)}},
      standardMibIndex(), nullptr,
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
  engine.setInterval(1s);
  UdpEndpoint endpoint;
  std::vector<WatchNews> news;
  EngineDriver<WatchNews> driver(engine, &endpoint, [&news](WatchNews&& n) { news.push_back(std::move(n)); });

  const std::optional<std::uint64_t> before = loopbackReceivedOctets();
  const auto begun = std::chrono::steady_clock::now();
  driver.start();
  constexpr std::size_t kPolls = 12;
  ASSERT_TRUE(waitUntil([&] { return engine.store().pollCount() >= kPolls; }, 30'000)) << engine.store().pollCount();
  const std::optional<std::uint64_t> after = loopbackReceivedOctets();
  const double span = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
  driver.stop();
  ASSERT_TRUE(before && after);

  const auto ended =
      std::find_if(news.begin(), news.end(), [](const WatchNews& n) { return n.kind == WatchNews::Kind::Ended; });
  EXPECT_EQ(ended, news.end()) << ended->why;
  EXPECT_EQ(engine.store().lineUnit(0), LineUnit::BitsPerSecond);
  EXPECT_EQ(engine.pollsUnanswered(), 0u);

  // The store draws bits per second; the kernel counted octets.
  std::vector<double> rates;
  for (std::size_t row = 0; row < engine.store().pollCount(); ++row)
    if (const std::optional<double> drawn = engine.store().sample(row, 0).drawn) rates.push_back(*drawn / 8);
  std::string drawn;
  for (const double rate : rates) drawn += " " + std::to_string(static_cast<long long>(rate));
  // The first polls only find where the counter stands and when snmpd refreshes it.
  ASSERT_GE(rates.size(), 3u) << "rates drawn (octets/s):" << drawn;
  std::nth_element(rates.begin(), rates.begin() + rates.size() / 2, rates.end());
  const double median = rates[rates.size() / 2];
  const double counted = static_cast<double>(*after - *before) / span;
  EXPECT_NEAR(median, counted, counted * 0.25)
      << "rates drawn (octets/s):" << drawn << "; the kernel counted " << counted;
}

}  // namespace
}  // namespace pellinor
