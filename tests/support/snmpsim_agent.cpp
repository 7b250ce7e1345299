#include "support/snmpsim_agent.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "request/snmp_request.h"
#include "support/arcs.h"
#include "support/test_agent.h"

extern char** environ;

namespace pellinor::testing {
namespace fs = std::filesystem;

namespace {

// snmpsimd will not run as root: it drops to this user, who must be able to read the data and
// write the index it builds of it.
constexpr const char* kUnprivilegedUser = "nobody";
constexpr const char* kUnprivilegedGroup = "nogroup";

bool runningAsRoot() { return ::geteuid() == 0; }

}  // namespace

SnmpsimAgent::SnmpsimAgent(SnmpsimOptions options) : options_(std::move(options)) {
  char pattern[] = "/tmp/pellinor-snmpsim-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  directory_ = pattern;
  for (const char* folder : {"/data", "/cache", "/state", "/no-variation-modules"})
    fs::create_directories(directory_ + folder);
  for (const SnmpsimContext& context : options_.contexts) {
    const fs::path file = directory_ + "/data/" + context.name + ".snmprec";
    fs::create_directories(file.parent_path());
    std::ofstream records(file);
    for (const std::string& record : context.records) records << record << "\n";
  }
  if (runningAsRoot()) {
    // mkdtemp's folder is the owner's alone; the agent, once it is nobody, has to reach into it.
    fs::permissions(directory_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const passwd* nobody = ::getpwnam(kUnprivilegedUser);
    const group* nogroup = ::getgrnam(kUnprivilegedGroup);
    if (!nobody || !nogroup) throw std::runtime_error("snmpsimd needs the user nobody and the group nogroup to run as");
    for (const char* writable : {"/cache", "/state"})
      if (::chown((directory_ + writable).c_str(), nobody->pw_uid, nogroup->gr_gid) != 0)
        throw std::runtime_error("cannot give snmpsim's folders to nobody");
  }
  port_ = freeLoopbackPort();
  start();
}

SnmpsimAgent::~SnmpsimAgent() {
  stop();
  std::error_code ignored;
  fs::remove_all(directory_, ignored);
}

void SnmpsimAgent::start() {
  if (pid_ > 0) return;
  std::vector<std::string> args = {"snmpsimd", "--cache-dir=" + directory_ + "/cache",
                                   // Its bundled modules (redis, sql...) only slow the start down.
                                   "--variation-modules-dir=" + directory_ + "/no-variation-modules",
                                   "--logging-method=stderr"};
  if (runningAsRoot()) {
    args.push_back(std::string("--process-user=") + kUnprivilegedUser);
    args.push_back(std::string("--process-group=") + kUnprivilegedGroup);
  }
  // Order matters to snmpsimd: an engine ID opens an engine, and the data, the users and the
  // endpoint that follow it are that engine's.
  if (!options_.engineId.empty()) args.push_back("--v3-engine-id=" + options_.engineId);
  args.push_back("--data-dir=" + directory_ + "/data");
  for (const SnmpsimUser& user : options_.users) {
    args.push_back("--v3-user=" + user.name);
    if (!user.authProtocol.empty()) {
      args.push_back("--v3-auth-proto=" + user.authProtocol);
      args.push_back("--v3-auth-key=" + user.authPassphrase);
    }
    if (!user.privProtocol.empty()) {
      args.push_back("--v3-priv-proto=" + user.privProtocol);
      args.push_back("--v3-priv-key=" + user.privPassphrase);
    }
  }
  args.push_back("--agent-udpv4-endpoint=127.0.0.1:" + std::to_string(port_));
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // pysnmp keeps each engine's boots in the temporary folder, so that a restart counts up: this
  // agent's own, so that nothing outlives the test and no other run's agent shares its count.
  std::vector<std::string> environment = {"TMPDIR=" + directory_ + "/state"};
  for (char** variable = environ; *variable; ++variable)
    if (std::string_view(*variable).substr(0, 7) != "TMPDIR=") environment.emplace_back(*variable);
  std::vector<char*> envp;
  for (auto& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string log = directory_ + "/agent.log";
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  const int rc = ::posix_spawnp(&pid_, "snmpsimd", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start snmpsimd (is the snmpsim package installed?)");
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline) {
    if (answers()) return;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("snmpsimd stopped at once:\n" + logTail());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  stop();
  throw std::runtime_error("snmpsimd did not answer on port " + std::to_string(port_) + ":\n" + logTail());
}

void SnmpsimAgent::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

void SnmpsimAgent::restart(const std::string& engineId) {
  stop();
  options_.engineId = engineId;
  start();
}

// An SNMPv2c Get with the first data file's name as community: any answer means it is up.
bool SnmpsimAgent::answers() const {
  SendBuffer request{};
  const std::string community = options_.contexts.empty() ? "public" : options_.contexts.front().name;
  const EncodeResult encoded = snmpEncode(community, arcsOf("1.3.6.1.2.1.1.1.0"), kGetRequest, 1, request, kSnmpV2c);
  if (!encoded.ok()) return false;
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return false;
  sockaddr_in agent{};
  agent.sin_family = AF_INET;
  agent.sin_port = htons(port_);
  agent.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool answered = false;
  // At its own length: pysnmp takes octets behind the message for a malformed one.
  if (::sendto(fd, request.data(), encoded.messageSize, 0, reinterpret_cast<sockaddr*>(&agent), sizeof agent) > 0) {
    pollfd waiting{fd, POLLIN, 0};
    std::uint8_t answer[1500];
    answered = ::poll(&waiting, 1, 200) == 1 && ::recv(fd, answer, sizeof answer, 0) > 0;
  }
  ::close(fd);
  return answered;
}

std::string SnmpsimAgent::logTail() const {
  std::ifstream log(directory_ + "/agent.log");
  std::stringstream text;
  text << log.rdbuf();
  const std::string all = text.str();
  return all.size() > 2000 ? all.substr(all.size() - 2000) : all;
}

}  // namespace pellinor::testing
