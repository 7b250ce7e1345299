// Press-to-answer: the time from a press of "Conn" to the value standing in the responses box,
// against a minimal raw-socket client's round trip to the same agent for the same identifier,
// interleaved in one run. Prints both medians and their ratio: first against snmpd on loopback,
// then against a loopback agent that answers after 1 ms, as an agent across a network would.
//
// Usage: press_bench [ROUNDS [--versions | --v3]]   (default 300 rounds; --versions adds SNMPv2c
//        against SNMPv1 on the same window and agents, interleaved press by press; --v3 measures
//        instead SNMPv3 with SHA-1 and AES-128 at the 1 ms agent, once its engine is known and on
//        the first press to it, against the raw SNMPv1 round trip)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "request/snmp_request.h"
#include "support/answers.h"
#include "support/arcs.h"
#include "support/test_agent.h"
#include "window/form1.h"
#include "window/snmpv3_dialog.h"
#include "loopback_agent.h"

using namespace pellinor;
using Clock = std::chrono::steady_clock;

namespace {

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The least a client can do: one datagram out, one datagram in.
double rawRoundTripUs(int fd, const sockaddr_in& agent, std::int32_t requestId) {
  SendBuffer request{};
  static const Arcs sysDescr = arcsOf("1.3.6.1.2.1.1.1.0");
  snmpEncode("public", sysDescr, kGetRequest, requestId, request);
  std::uint8_t answer[1500];
  const auto start = Clock::now();
  ::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&agent), sizeof agent);
  pollfd waiting{fd, POLLIN, 0};
  if (::poll(&waiting, 1, 2000) != 1 || ::recv(fd, answer, sizeof answer, 0) <= 0) return -1;
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

double pressUs(Form1& form) {
  QEventLoop loop;
  const auto connection = QObject::connect(form.Text4, &QPlainTextEdit::textChanged, &loop, [&] {
    if (!form.Text4->toPlainText().isEmpty()) loop.quit();
  });
  const auto start = Clock::now();
  form.Command1->click();
  if (form.Text4->toPlainText().isEmpty()) loop.exec();
  const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  QObject::disconnect(connection);
  return us;
}

// Interleaves the two ways of asking, `rounds` times each, and prints medians and ratio.
bool compare(const char* label, std::uint16_t agentPort, const QString& expected, int rounds) {
  Form1 form(agentPort);
  form.show();
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in agent{};
  agent.sin_family = AF_INET;
  agent.sin_port = htons(agentPort);
  agent.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

  for (int i = 0; i < 20; ++i) {  // warm both paths and the agent
    rawRoundTripUs(fd, agent, 1000 + i);
    pressUs(form);
  }
  std::vector<double> raw, press;
  for (int i = 0; i < rounds; ++i) {
    // Alternate which goes first, so neither always meets a warmer agent.
    if (i % 2 == 0) {
      raw.push_back(rawRoundTripUs(fd, agent, 5000 + i));
      press.push_back(pressUs(form));
    } else {
      press.push_back(pressUs(form));
      raw.push_back(rawRoundTripUs(fd, agent, 5000 + i));
    }
  }
  ::close(fd);
  if (form.Text4->toPlainText() != expected || std::count(raw.begin(), raw.end(), -1.0) > 0) {
    std::fprintf(stderr, "press: an exchange with %s failed\n", label);
    return false;
  }
  const double rawMedian = median(raw), pressMedian = median(press);
  std::printf("press: %s, %d rounds: raw client round trip median %.1f us; Conn to value shown median %.1f us\n",
              label, rounds, rawMedian, pressMedian);
  std::printf("press: %s: ratio %.2f (target at most 1.10)\n", label, pressMedian / rawMedian);
  return true;
}

// SNMPv2c against SNMPv1 on the same window and agent, the two interleaved press by press.
bool compareVersions(const char* label, std::uint16_t agentPort, const QString& expected, int rounds) {
  Form1 form(agentPort);
  form.show();
  const auto pressIn = [&](int version) {
    form.versionBox->setCurrentIndex(version);
    return pressUs(form);
  };
  for (int i = 0; i < 20; ++i) pressIn(i % 2);
  std::vector<double> v1, v2c;
  for (int i = 0; i < rounds; ++i) {
    if (i % 2 == 0) {
      v1.push_back(pressIn(0));
      v2c.push_back(pressIn(1));
    } else {
      v2c.push_back(pressIn(1));
      v1.push_back(pressIn(0));
    }
  }
  if (form.Text4->toPlainText() != expected) {
    std::fprintf(stderr, "press: an SNMPv2c exchange with %s failed\n", label);
    return false;
  }
  const double first = median(v1), second = median(v2c);
  std::printf("press: %s, %d rounds: Conn to value shown median %.1f us with SNMPv1, %.1f us with SNMPv2c: ratio "
              "SNMPv2c/SNMPv1 %.3f (target at most 1.02)\n",
              label, rounds, first, second, second / first);
  return true;
}

// SNMPv3 chosen with the agent's user and passphrases, as the settings dialog takes them.
void chooseSnmpV3(Form1& form) {
  form.versionBox->setCurrentIndex(2);
  emit form.versionBox->activated(2);
  form.snmpv3Dialog->authPassphraseBox->setText(DistantAgent::kAuthPassphrase);
  form.snmpv3Dialog->privPassphraseBox->setText(DistantAgent::kPrivPassphrase);
  form.snmpv3Dialog->accept();
  form.Text2->setText(DistantAgent::kUser);
}

// SNMPv3 (SHA-1, AES-128) against the raw SNMPv1 round trip at the same agent: once the agent's
// engine is known and its keys made, and on the first press to it (discovery, then the request),
// which a new window stands for.
bool compareV3(int rounds) {
  DistantAgent agent(std::chrono::milliseconds(1));
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(agent.port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

  // SNMPv1 from a window of its own, interleaved: what SNMPv3 adds to a press, apart from what
  // every press costs over a raw round trip.
  Form1 form(agent.port()), v1Form(agent.port());
  form.show();
  v1Form.show();
  chooseSnmpV3(form);
  for (int i = 0; i < 20; ++i) {
    rawRoundTripUs(fd, address, 1000 + i);
    pressUs(form);
    pressUs(v1Form);
  }
  std::vector<double> raw, press, v1Press;
  for (int i = 0; i < rounds; ++i) {
    if (i % 2 == 0) {
      raw.push_back(rawRoundTripUs(fd, address, 5000 + i));
      press.push_back(pressUs(form));
      v1Press.push_back(pressUs(v1Form));
    } else {
      v1Press.push_back(pressUs(v1Form));
      press.push_back(pressUs(form));
      raw.push_back(rawRoundTripUs(fd, address, 5000 + i));
    }
  }
  bool ok = form.Text4->toPlainText() == "Distant agent" && v1Form.Text4->toPlainText() == "Distant agent";

  std::vector<double> firstRaw, first;
  const int newAgents = std::max(rounds / 3, 10);
  for (int i = 0; i < newAgents && ok; ++i) {
    Form1 fresh(agent.port());
    fresh.show();
    chooseSnmpV3(fresh);
    QApplication::processEvents();
    firstRaw.push_back(rawRoundTripUs(fd, address, 9000 + i));
    first.push_back(pressUs(fresh));
    ok = fresh.Text4->toPlainText() == "Distant agent";
  }
  ::close(fd);
  if (!ok || std::count(raw.begin(), raw.end(), -1.0) > 0) {
    std::fprintf(stderr, "press: an SNMPv3 exchange failed: %s\n", qPrintable(form.Text4->toPlainText()));
    return false;
  }
  std::printf("press: SNMPv3 SHA-1/AES-128, agent answering after 1 ms, %d rounds: raw SNMPv1 round trip median %.1f us; "
              "Conn to value shown median %.1f us: ratio %.2f (target at most 1.10)\n",
              rounds, median(raw), median(press), median(press) / median(raw));
  std::printf("press: the same window asking with SNMPv1, interleaved: median %.1f us, ratio %.2f over the raw round "
              "trip; SNMPv3/SNMPv1 %.3f\n",
              median(v1Press), median(v1Press) / median(raw), median(press) / median(v1Press));
  std::printf("press: SNMPv3 first press to a new agent (discovery, then the request), %d windows: raw SNMPv1 round "
              "trip median %.1f us; Conn to value shown median %.1f us: ratio %.2f (target at most 2.2)\n",
              newAgents, median(firstRaw), median(first), median(first) / median(firstRaw));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 300;
  // --versions: also SNMPv2c against SNMPv1 (left out of the comparison with earlier revisions,
  // whose window has no version list).
  const bool versions = argc > 2 && std::strcmp(argv[2], "--versions") == 0;
  if (argc > 2 && std::strcmp(argv[2], "--v3") == 0) return compareV3(rounds) ? 0 : 1;

  bool ok = true;
  {
    testing::TestAgent snmpd({.sysDescr = "Press benchmark agent"});
    ok = compare("snmpd on loopback", snmpd.port(), "Press benchmark agent", rounds) && ok;
    if (versions) ok = compareVersions("snmpd on loopback", snmpd.port(), "Press benchmark agent", rounds) && ok;
  }
  {
    DistantAgent distant(std::chrono::milliseconds(1));
    ok = compare("agent answering after 1 ms", distant.port(), "Distant agent", rounds) && ok;
    if (versions) ok = compareVersions("agent answering after 1 ms", distant.port(), "Distant agent", rounds) && ok;
  }
  return ok ? 0 : 1;
}
