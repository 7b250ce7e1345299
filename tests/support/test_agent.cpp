/*
 * Runs a real snmpd as a child process that lives as long as one object. The constructor writes a
 * configuration into a fresh temporary directory, picks a loopback port and starts the daemon, and
 * start() then sends SNMP requests until one is answered. The directory, the port and pid_ are
 * shared by the methods: a pid_ above zero means there is a child to stop, and start() returns at
 * once in that case. The port and directory stay the same across restarts, so a test can keep its
 * target address.
 */
#include "support/test_agent.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "request/snmp_request.h"
#include "support/arcs.h"

extern char** environ;

namespace pellinor::testing {
namespace fs = std::filesystem;

// Binding with port 0 lets the kernel choose an unused port, and getsockname() then reads back
// which one it was. The socket is closed before returning so that snmpd can bind the port itself.
std::uint16_t freeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) throw std::runtime_error("socket() failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot find a free loopback port");
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

TestAgent::TestAgent(AgentOptions options) : options_(std::move(options)) {
  char pattern[] = "/tmp/pellinor-agent-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  directory_ = pattern;
  fs::create_directories(directory_ + "/persist");
  port_ = freeLoopbackPort();
  std::ofstream config(directory_ + "/agent.conf");
  config << "agentaddress udp:127.0.0.1:" << port_ << ",udp6:[::1]:" << port_ << "\n"
         << "rocommunity \"" << options_.community << "\" 127.0.0.1\n"
         << "rocommunity6 \"" << options_.community << "\" ::1\n"
         << "sysDescr " << options_.sysDescr << "\n";
  if (options_.writeCommunity.empty()) {
    config << "sysLocation " << options_.sysLocation << "\n"
           << "sysContact " << options_.sysContact << "\n";
  } else {
    config << "rwcommunity \"" << options_.writeCommunity << "\" 127.0.0.1\n"
           << "rwcommunity6 \"" << options_.writeCommunity << "\" ::1\n";
  }
  // One community that only SNMPv1 may use and one that only SNMPv2c may use.
  config << "com2sec onlyV1Source 127.0.0.1 onlyv1\n"
         << "com2sec6 onlyV1Source ::1 onlyv1\n"
         << "com2sec onlyV2cSource 127.0.0.1 onlyv2c\n"
         << "com2sec6 onlyV2cSource ::1 onlyv2c\n"
         << "group onlyV1Group v1 onlyV1Source\n"
         << "group onlyV2cGroup v2c onlyV2cSource\n"
         << "view everything included .1\n"
         << "access onlyV1Group \"\" v1 noauth exact everything none none\n"
         << "access onlyV2cGroup \"\" v2c noauth exact everything none none\n";
  for (const std::string& user : options_.usmUsers) {
    // Two quoted passphrases make authPriv, one authNoPriv, none noAuthNoPriv.
    const auto quotes = std::count(user.begin(), user.end(), '"');
    const char* level = quotes >= 4 ? "priv" : quotes >= 2 ? "auth" : "noauth";
    // createUser takes the whole entry, but the access line takes only the name before the first
    // space. An entry without a space gives npos, and substr() then returns all of it.
    config << "createUser " << user << "\n"
           << (options_.writeCommunity.empty() ? "rouser " : "rwuser ") << user.substr(0, user.find(' ')) << " "
           << level << "\n";
  }
  if (!options_.limitedView.empty()) {
    config << "rocommunity limited 127.0.0.1 " << options_.limitedView << "\n"
           << "rocommunity6 limited ::1 " << options_.limitedView << "\n";
  }
  // start() runs while this stream is still in scope, so it is closed here to have the whole
  // configuration on disk before snmpd reads it.
  config.close();
  start();
}

TestAgent::~TestAgent() {
  // The child must be gone before its directory is deleted, because snmpd writes its persistent
  // file as it exits.
  stop();
  std::error_code ignored;
  fs::remove_all(directory_, ignored);
}

void TestAgent::start() {
  if (pid_ > 0) return;
  const std::string config = directory_ + "/agent.conf";
  const std::string log = directory_ + "/agent.log";
  // With -f snmpd does not fork into the background, so pid_ is the daemon itself and stop() can
  // signal and reap it. -C with -c makes this configuration the only one read.
  std::vector<std::string> args = {"snmpd", "-f", "-C", "-c", config, "-Lf", log, "-M", directory_, "-m", ""};
  std::vector<char*> argv;
  // argv points into the strings of args, so args must not change until the spawn is done.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // The persistent directory must be private: snmpd rewrites a file there on exit.
  ::setenv("SNMP_PERSISTENT_DIR", (directory_ + "/persist").c_str(), 1);
  const int rc = ::posix_spawnp(&pid_, "snmpd", nullptr, nullptr, argv.data(), environ);
  ::unsetenv("SNMP_PERSISTENT_DIR");
  if (rc != 0) {
    // A failed spawn leaves no usable process id, and -1 keeps stop() from signalling one.
    pid_ = -1;
    throw std::runtime_error("cannot start snmpd (is it installed?)");
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (answers()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // When the constructor called start(), the throw means no destructor will run, so the child has
  // to be stopped here.
  stop();
  throw std::runtime_error("snmpd did not answer on port " + std::to_string(port_));
}

void TestAgent::restartAsAnotherEngine(const std::string& name) {
  stop();
  // The temporary stream closes at the end of this statement, so the line is on disk before
  // start().
  std::ofstream(directory_ + "/agent.conf", std::ios::app) << "engineID " << name << "\n";
  // The persistent file remembers the old engine and the users' keys localized to it.
  std::error_code ignored;
  fs::remove(directory_ + "/persist/snmpd.conf", ignored);
  start();
}

void TestAgent::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // Waiting for the exit matters to the callers: only then is the port free again and the
  // persistent file written for the last time.
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

bool TestAgent::answers() const {
  SendBuffer request{};
  // Asks for sysUpTime.0 with the read community. A datagram of at least one byte counts as an
  // answer; its content is not decoded.
  if (!snmpEncode(options_.community, arcsOf("1.3.6.1.2.1.1.3.0"), kGetRequest, 1, request).ok()) return false;
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return false;
  sockaddr_in agent{};
  agent.sin_family = AF_INET;
  agent.sin_port = htons(port_);
  agent.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool answered = false;
  if (::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&agent), sizeof agent) > 0) {
    // Each try waits at most 200 ms, so start() can repeat it many times within its ten seconds.
    pollfd waiting{fd, POLLIN, 0};
    std::uint8_t answer[1500];
    answered = ::poll(&waiting, 1, 200) == 1 && ::recv(fd, answer, sizeof answer, 0) > 0;
  }
  ::close(fd);
  return answered;
}

}  // namespace pellinor::testing
