// Floods the window's port from loopback with stale answers from the agent, forged answers from
// other ports and garbage, while a request is outstanding. Prints how long the event loop was
// ever blocked and what resident memory did; fails (exit 1) if any datagram's content was shown
// or if the real answer sent afterwards did not show.
//
// Usage: flood [DATAGRAMS] [SECONDS]   (default 100000 in 10)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "support/answers.h"
#include "window/form1.h"

using namespace pellinor;
using namespace pellinor::testing;

namespace {

long residentKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

int loopbackSocket(sockaddr_in& address) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  return fd;
}

void sendTo(int fd, const Octets& datagram, const sockaddr_in& to) {
  ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

Octets answerWithId(std::int64_t id, const std::string& text) {
  return answer({.requestId = integerContent(id), .value = tlv(kOctetString, bytesOf(text))});
}

// Runs the event loop until `done` holds or `ms` pass.
template <typename Done>
bool runUntil(Done done, int ms) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
  return done();
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const long total = argc > 1 ? std::atol(argv[1]) : 100000;
  const double seconds = argc > 2 ? std::atof(argv[2]) : 10.0;

  sockaddr_in agentAddress{};
  const int agent = loopbackSocket(agentAddress);
  sockaddr_in strangerAddress{};
  const int stranger = loopbackSocket(strangerAddress);

  Form1 form(ntohs(agentAddress.sin_port));
  form.show();
  form.Command1->click();
  std::uint8_t request[512];
  sockaddr_in window{};
  socklen_t windowSize = sizeof window;
  pollfd waiting{agent, POLLIN, 0};
  const ssize_t requestSize =
      ::poll(&waiting, 1, 5000) == 1
          ? ::recvfrom(agent, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&window), &windowSize)
          : -1;
  if (requestSize <= 0) {
    std::fprintf(stderr, "flood: the window sent no request\n");
    return 1;
  }
  const std::int64_t id = requestIdOf(request, static_cast<std::size_t>(requestSize));
  if (id < 0) {
    std::fprintf(stderr, "flood: unexpected request layout\n");
    return 1;
  }

  runUntil([] { return false; }, 300);  // let start-up allocations settle
  const long rssBefore = residentKiB();
  long rssPeak = rssBefore;

  // The loop's longest stall: a timer that should fire every 5 ms notes the largest gap it sees.
  QElapsedTimer sinceTick;
  sinceTick.start();
  qint64 longestGapMs = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    longestGapMs = std::max(longestGapMs, sinceTick.restart());
    rssPeak = std::max(rssPeak, residentKiB());
  });
  tick.start(5);

  long taken = 0;
  QObject::connect(form.pwSocket, &UdpEndpoint::datagramArrived, [&taken] { ++taken; });

  std::atomic<bool> flooding{true};
  std::thread sender([&] {
    const auto start = std::chrono::steady_clock::now();
    const long batches = std::max(1L, static_cast<long>(seconds * 100));  // one batch every 10 ms
    const Octets stale = answerWithId(id + 1, "stale");
    const Octets forged = answerWithId(id, "forged");
    for (long b = 0; b < batches; ++b) {
      const long from = total * b / batches, to = total * (b + 1) / batches;
      for (long i = from; i < to; ++i) {
        switch (i % 3) {
          case 0:
            sendTo(agent, stale, window);
            break;
          case 1:
            sendTo(stranger, forged, window);
            break;
          default:
            sendTo(stranger, Octets(static_cast<std::size_t>(i % 120), static_cast<std::uint8_t>(i * 7)), window);
        }
      }
      std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * (b + 1)));
    }
    flooding = false;
  });
  runUntil([&] { return !flooding; }, static_cast<int>(seconds * 1000) + 30000);
  sender.join();
  runUntil([] { return false; }, 1000);
  tick.stop();
  const long rssAfter = residentKiB();

  const long takenDuringFlood = taken;
  // The forged copies carry the request-id, so the window may name the port they came from;
  // nothing of any datagram's content may show.
  const QString responses = form.Text4->toPlainText();
  const bool nothingShown = (responses.isEmpty() || responses.startsWith("An answer to this request came from ")) &&
                            form.Text3->text() == "1.3.6.1.2.1.1.1.0";

  QElapsedTimer answerTime;
  answerTime.start();
  sendTo(agent, answerWithId(id, "real answer"), window);
  const bool realShown = runUntil([&] { return form.Text4->toPlainText() == "real answer"; }, 5000);
  const qint64 answerMs = answerTime.elapsed();

  std::printf("flood: %ld datagrams in %.1f s\n", total, seconds);
  std::printf("flood: taken in and judged by the window: %ld (the rest the kernel dropped)\n", takenDuringFlood);
  std::printf("flood: longest event-loop stall %lld ms (target at most 100)\n", static_cast<long long>(longestGapMs));
  std::printf("flood: resident memory before %ld KiB, peak %ld KiB, after %ld KiB, after-before %+ld KiB (target within 2048)\n",
              rssBefore, rssPeak, rssAfter, rssAfter - rssBefore);
  std::printf("flood: nothing shown during the flood: %s\n", nothingShown ? "yes" : "NO");
  std::printf("flood: real answer afterwards shown: %s, in %lld ms\n", realShown ? "yes" : "NO",
              static_cast<long long>(answerMs));
  ::close(agent);
  ::close(stranger);
  return nothingShown && realShown ? 0 : 1;
}
