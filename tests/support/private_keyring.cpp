#include "support/private_keyring.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace pellinor::testing {
namespace fs = std::filesystem;
namespace {

constexpr auto kStartBound = std::chrono::seconds(10);

// `environ` with some variables replaced, for a child.
class Environment {
 public:
  explicit Environment(const std::vector<std::pair<std::string, std::string>>& changes = {}) {
    for (char** entry = environ; *entry; ++entry) {
      const std::string line = *entry;
      const std::string name = line.substr(0, line.find('='));
      bool changed = false;
      for (const auto& change : changes) changed = changed || change.first == name;
      if (!changed) lines_.push_back(line);
    }
    for (const auto& [name, value] : changes) lines_.push_back(name + "=" + value);
    for (std::string& line : lines_) pointers_.push_back(line.data());
    pointers_.push_back(nullptr);
  }
  char** get() { return pointers_.data(); }

 private:
  std::vector<std::string> lines_;
  std::vector<char*> pointers_;
};

struct Arguments {
  explicit Arguments(std::vector<std::string> words) : words_(std::move(words)) {
    for (std::string& word : words_) pointers_.push_back(word.data());
    pointers_.push_back(nullptr);
  }
  char** get() { return pointers_.data(); }

 private:
  std::vector<std::string> words_;
  std::vector<char*> pointers_;
};

int openFor(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
  return fd;
}

// Starts a program with `fds` (open descriptors) as its descriptors 0, 1, 2, 3, ... It is sent
// SIGTERM when this process ends, so that a test that crashes leaves no daemon behind.
pid_t spawn(std::vector<std::string> words, Environment environment, const std::vector<int>& fds) {
  Arguments argv(std::move(words));
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error(std::string("fork failed: ") + std::strerror(errno));
  if (pid == 0) {
    // Only what is safe between fork and exec. Each descriptor is first moved above the ones
    // it may land on.
    std::vector<int> moved(fds.size());
    for (std::size_t i = 0; i < fds.size(); ++i) moved[i] = ::fcntl(fds[i], F_DUPFD_CLOEXEC, 16);
    for (std::size_t i = 0; i < fds.size(); ++i) ::dup2(moved[i], static_cast<int>(i));
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
    ::execvpe(argv.get()[0], argv.get(), environment.get());
    ::_exit(127);
  }
  return pid;
}

void stopChild(pid_t& pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  pid = -1;
}

bool exited(pid_t pid) {
  int status = 0;
  return ::waitpid(pid, &status, WNOHANG) == pid;
}

// Runs a program to its end, its output to `log`, and gives its exit status (127: not found).
int run(std::vector<std::string> words, const std::string& log) {
  const int in = openFor("/dev/null", O_RDONLY);
  const int out = openFor(log, O_WRONLY | O_CREAT | O_APPEND);
  const pid_t pid = spawn(std::move(words), Environment(), {in, out, out});
  ::close(in);
  ::close(out);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// libsecret keeps its Secret Service proxy, and the session it opened with the daemon, for the
// rest of the process: let go of before a keyring daemon goes, so that the next one is asked
// afresh. Nothing to do where libsecret was never loaded.
void forgetLibsecretService() {
  void* secret = ::dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_NOLOAD);
  if (!secret) return;
  if (auto disconnect = reinterpret_cast<void (*)()>(::dlsym(secret, "secret_service_disconnect"))) disconnect();
  ::dlclose(secret);
}

std::string contents(const std::string& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The process's one private session bus, started when the first keyring wants it. It is never
// stopped from here: GLib ends a process whose session bus connection closes, and keeps that
// connection for good, so the bus lives as long as the process and dies with it.
class PrivateBus {
 public:
  static const PrivateBus& get() {
    static const PrivateBus bus;
    return bus;
  }
  const std::string& address() const { return address_; }

 private:
  PrivateBus() {
    char pattern[] = "/tmp/pellinor-bus-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    directory_ = pattern;
    // No <servicedir> and no <standard_session_servicedirs/>: a name nobody owns stays unowned,
    // rather than starting this machine's gnome-keyring (Debian installs its activation file).
    const std::string config = directory_ + "/bus.conf";
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n"
                             "  <type>session</type>\n"
                             "  <listen>unix:dir="
                          << directory_
                          << "</listen>\n"
                             "  <policy context=\"default\">\n"
                             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n"
                             "    <allow own=\"*\"/>\n"
                             "  </policy>\n"
                             "</busconfig>\n";
    int address[2];
    if (::pipe2(address, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const int in = openFor("/dev/null", O_RDONLY);
    const int log = openFor(directory_ + "/bus.log", O_WRONLY | O_CREAT | O_APPEND);
    const pid_t pid = spawn({"dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=3"},
                            Environment(), {in, log, log, address[1]});
    ::close(in);
    ::close(log);
    ::close(address[1]);
    // The address comes as one line once the bus listens.
    const auto deadline = std::chrono::steady_clock::now() + kStartBound;
    std::string line;
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd readable{address[0], POLLIN, 0};
      if (::poll(&readable, 1, 100) <= 0) continue;
      char chunk[256];
      const ssize_t got = ::read(address[0], chunk, sizeof chunk);
      if (got <= 0) break;
      line.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(address[0]);
    if (line.find('\n') == std::string::npos) {
      const std::string log_text = contents(directory_ + "/bus.log");
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
      throw std::runtime_error("dbus-daemon gave no address (is it installed?): " + log_text);
    }
    address_ = line.substr(0, line.find('\n'));
  }
  // The socket and the configuration go; the bus itself ends with the process.
  ~PrivateBus() {
    std::error_code ignored;
    fs::remove_all(directory_, ignored);
  }

  std::string directory_;
  std::string address_;
};

}  // namespace

PrivateKeyring::PrivateKeyring(Service service) {
  char pattern[] = "/tmp/pellinor-keyring-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  directory_ = pattern;
  for (const char* folder : {"/home", "/data", "/config", "/cache", "/run"}) fs::create_directories(directory_ + folder);
  // The runtime folder must be private, or gnome-keyring-daemon will not use it.
  ::chmod((directory_ + "/run").c_str(), 0700);
  try {
    address_ = PrivateBus::get().address();
    // GLib's and Qt's session bus, and QtKeychain's choice of backend: GNOME's means the Secret
    // Service through libsecret, whatever desktop runs the tests. QSettings files, where an
    // insecure fallback would write, go into the folder too.
    const std::vector<std::pair<std::string, std::string>> settings = {
        {"DBUS_SESSION_BUS_ADDRESS", address_}, {"XDG_CURRENT_DESKTOP", "GNOME"}, {"XDG_CONFIG_HOME", configHome()}};
    for (const auto& [name, value] : settings) {
      const char* old = std::getenv(name.c_str());
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      ::setenv(name.c_str(), value.c_str(), 1);
    }
    if (secretsOwned()) throw std::runtime_error("another private keyring still owns org.freedesktop.secrets");
    if (service == Service::GnomeKeyring) startGnomeKeyring(true);
  } catch (...) {
    stop();
    throw;
  }
}

PrivateKeyring::~PrivateKeyring() { stop(); }

void PrivateKeyring::stop() {
  stopGnomeKeyring();
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second) {
      ::setenv(it->first.c_str(), it->second->c_str(), 1);
    } else {
      ::unsetenv(it->first.c_str());
    }
  }
  saved_.clear();
  std::error_code ignored;
  fs::remove_all(directory_, ignored);
}

bool PrivateKeyring::secretsOwned() const {
  return run({"dbus-send", "--bus=" + address_, "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
              "org.freedesktop.DBus.GetNameOwner", "string:org.freedesktop.secrets"},
             directory_ + "/dbus-send.log") == 0;
}

void PrivateKeyring::stopGnomeKeyring() {
  if (keyring_ <= 0) return;
  forgetLibsecretService();
  stopChild(keyring_);
  // The next daemon must find the name free, not still held by this one's hung-up connection.
  const auto deadline = std::chrono::steady_clock::now() + kStartBound;
  while (secretsOwned() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void PrivateKeyring::lock() {
  stopGnomeKeyring();
  startGnomeKeyring(false);
}

void PrivateKeyring::startGnomeKeyring(bool unlocked) {
  int password[2];
  if (::pipe2(password, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const int log = openFor(directory_ + "/keyring.log", O_WRONLY | O_CREAT | O_APPEND);
  // --unlock makes the login collection with the password on standard input, and unlocks it.
  std::vector<std::string> words = {"gnome-keyring-daemon", "--foreground", "--components=secrets"};
  if (unlocked) words.push_back("--unlock");
  keyring_ = spawn(std::move(words),
                   Environment({{"HOME", directory_ + "/home"},
                                {"XDG_DATA_HOME", dataHome()},
                                {"XDG_CONFIG_HOME", configHome()},
                                {"XDG_CACHE_HOME", directory_ + "/cache"},
                                {"XDG_RUNTIME_DIR", directory_ + "/run"},
                                {"DBUS_SESSION_BUS_ADDRESS", address_}}),
                   {password[0], log, log});
  ::close(password[0]);
  ::close(log);
  const char test_password[] = "a test keyring's password";
  const ssize_t length = unlocked ? static_cast<ssize_t>(sizeof test_password - 1) : 0;
  const ssize_t written = length ? ::write(password[1], test_password, static_cast<std::size_t>(length)) : 0;
  ::close(password[1]);
  if (written != length) throw std::runtime_error("cannot give gnome-keyring-daemon its password");
  const auto deadline = std::chrono::steady_clock::now() + kStartBound;
  while (std::chrono::steady_clock::now() < deadline) {
    if (secretsOwned()) return;
    if (exited(keyring_)) {
      keyring_ = -1;
      throw std::runtime_error("gnome-keyring-daemon ended (is it installed?): " + contents(directory_ + "/keyring.log"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  throw std::runtime_error("gnome-keyring-daemon did not take org.freedesktop.secrets: " +
                           contents(directory_ + "/keyring.log"));
}

void PrivateKeyring::dropBehindTheBack(const std::string& service, const std::string& key) const {
  // QtKeychain keeps an entry with the attributes server (the service) and user (the key).
  if (run({"secret-tool", "clear", "server", service, "user", key}, directory_ + "/secret-tool.log") != 0) {
    throw std::runtime_error("secret-tool clear failed: " + contents(directory_ + "/secret-tool.log"));
  }
}

}  // namespace pellinor::testing
