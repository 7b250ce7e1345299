/*
 * Turns a list of agents into lines of key=value fields and back, and replaces the file that holds
 * them in one step. Reading goes from readPath through readAll to readAgents, which hands each
 * line to readLine and sets aside the ones it refuses, with a reason. Writing goes through
 * writeAgents and lineOf, whose output readLine must accept, so a field added to one has to be
 * added to the other. changeAgentsFile ties both together: it takes the lock first, then reads,
 * applies the change, writes a temporary file and renames it. Failures come back as sentences,
 * mostly built from errno.
 */
#include "keeping/kept_agents.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <random>

#include "ber/ber_tags.h"
#include "text/utf8.h"

namespace pellinor {
namespace {

constexpr std::string_view kHeader =
    "# Pellinor's kept agents, one per line. Communities and SNMPv3 keys are not here: they are in the\n"
    "# desktop keyring, under each agent's id.\n";
// Far beyond any real list; a larger file is not read into memory whole.
constexpr std::size_t kMaxFileSize = 4 << 20;
// Escaping can triple a value, and the longest name, address, user and context then take 3 * (200
// + 300 + 32 + 32) = 1692 characters, so a line whose values keep to these limits fits. The limits
// on values count octets after unescaping.
constexpr std::size_t kMaxLine = 4096;
constexpr std::size_t kMaxName = 200;
constexpr std::size_t kMaxAddress = 300;
constexpr std::size_t kMaxUser = 32;  // snmpAdminString, RFC 3414
constexpr std::size_t kMaxContext = 32;

// An empty text passes, so callers that need a value test for that themselves. A width of 0 is
// refused at once, as the loop would otherwise never advance.
bool isText(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Character character = utf8CharacterAt(text, at);
    if (character.width == 0 || character.codePoint < 0x20 || character.codePoint == 0x7f) return false;
    at += character.width;
  }
  return true;
}

// Spaces, equals signs and control characters would end a field or a line.
std::string escaped(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  // Octets above 0x7f pass unchanged, which leaves UTF-8 names legible in the file. "Lab A=1"
  // becomes "Lab%20A%3D1"; the percent sign is escaped too, or a name holding "%20" would come
  // back with a space.
  for (const char c : text) {
    const auto octet = static_cast<unsigned char>(c);
    if (octet <= 0x20 || octet == 0x7f || c == '%' || c == '=') {
      out += '%';
      out += kDigits[octet >> 4];
      out += kDigits[octet & 15];
    } else {
      out += c;
    }
  }
  return out;
}

// The reverse of escaped(), though more lenient: hex digits of either case are taken, and an octet
// that need not have been escaped is decoded all the same. The decoded value may hold control
// characters, so the caller checks it afterwards.
std::optional<std::string> unescaped(std::string_view text) {
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must exist before they are read: "%41" has size 3 and passes at i = 0, while
    // "%4" has size 2 and is refused.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = digit(text[i + 1]), low = digit(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

std::optional<std::uint8_t> versionNamed(std::string_view name) {
  if (name == "SNMPv1") return kSnmpV1;
  if (name == "SNMPv2c") return kSnmpV2c;
  if (name == "SNMPv3") return kSnmpV3;
  return std::nullopt;
}

// Lower case only, so one id has one spelling and can be compared as plain text. The 32 digits
// newAgentId makes lie within the range.
bool isId(std::string_view id) {
  if (id.size() < 16 || id.size() > 64) return false;
  for (const char c : id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// One line read into an agent, or why it cannot be.
Expected<KeptAgent> readLine(std::string_view line) {
  using Result = Expected<KeptAgent>;
  constexpr std::string_view kLead = "agent ";
  if (line.substr(0, kLead.size()) != kLead) return Result::failure("it does not begin with \"agent\"");
  if (line.size() > kMaxLine) return Result::failure("it is longer than " + std::to_string(kMaxLine) + " characters");
  KeptAgent agent;
  // One flag per key, because an empty or default member cannot tell a missing field from one
  // given as "none" or left empty.
  bool seenId = false, seenName = false, seenAddress = false, seenVersion = false, seenSecrets = false;
  bool seenUser = false, seenAuth = false, seenPriv = false, seenContext = false;
  std::string_view rest = line.substr(kLead.size());
  while (!rest.empty()) {
    const std::size_t end = rest.find(' ');
    const std::string_view field = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // Doubled or trailing spaces give empty fields, which are skipped.
    if (field.empty()) continue;
    // The field is split at its first equals sign, so a value typed by hand with a bare one is
    // still read whole; lineOf writes it back as %3D.
    const std::size_t equals = field.find('=');
    if (equals == std::string_view::npos) return Result::failure("\"" + std::string(field) + "\" has no \"=\"");
    const std::string_view key = field.substr(0, equals);
    const std::optional<std::string> value = unescaped(field.substr(equals + 1));
    if (!value) return Result::failure("the value of " + std::string(key) + " has a % not followed by two hex digits");
    // Marks the key as seen and tells whether this was the first time. The value may already have
    // overwritten the earlier one by then, which does no harm: the check after the chain fails the
    // line and the agent is dropped.
    const auto once = [&](bool& seen) {
      const bool again = seen;
      seen = true;
      return !again;
    };
    bool fresh = true;
    if (key == "id") {
      fresh = once(seenId);
      if (!isId(*value)) return Result::failure("its id is not 16 to 64 lower-case hex digits");
      agent.id = *value;
    } else if (key == "name") {
      fresh = once(seenName);
      if (value->empty() || value->size() > kMaxName || !isText(*value))
        return Result::failure("its name is empty, longer than " + std::to_string(kMaxName) + " octets, or not text");
      agent.name = *value;
    } else if (key == "address") {
      fresh = once(seenAddress);
      if (value->empty() || value->size() > kMaxAddress || !isText(*value))
        return Result::failure("its address is empty, too long, or not text");
      agent.address = *value;
    } else if (key == "version") {
      fresh = once(seenVersion);
      const std::optional<std::uint8_t> version = versionNamed(*value);
      if (!version) return Result::failure("its version is not SNMPv1, SNMPv2c or SNMPv3");
      agent.version = *version;
    } else if (key == "user") {
      fresh = once(seenUser);
      if (value->empty() || value->size() > kMaxUser || !isText(*value))
        return Result::failure("its user name is empty, longer than 32 octets, or not text");
      agent.user = *value;
    } else if (key == "auth") {
      fresh = once(seenAuth);
      for (const auto& [name, protocol] : kAuthProtocolNames)
        if (*value == name) agent.auth = protocol;
      // An unset protocol stands for "none", so only a value that matched no name and is not that
      // word is an error.
      if (!agent.auth && *value != "none") return Result::failure("its authentication protocol is not one Pellinor knows");
    } else if (key == "priv") {
      fresh = once(seenPriv);
      for (const auto& [name, protocol] : kPrivProtocolNames)
        if (*value == name) agent.priv = protocol;
      if (!agent.priv && *value != "none") return Result::failure("its privacy protocol is not one Pellinor knows");
    } else if (key == "context") {
      fresh = once(seenContext);
      if (value->size() > kMaxContext || !isText(*value)) return Result::failure("its context name is too long or not text");
      agent.context = *value;
    } else if (key == "secrets") {
      fresh = once(seenSecrets);
      if (*value != "keyring" && *value != "none") return Result::failure("secrets is neither \"keyring\" nor \"none\"");
      agent.secretsKept = *value == "keyring";
    } else {
      // An unknown key fails the line instead of being ignored, since lineOf would leave it out
      // when the file is next written. As an unreadable line it is kept.
      return Result::failure("\"" + std::string(key) + "\" is not a setting Pellinor keeps");
    }
    if (!fresh) return Result::failure(std::string(key) + " is given twice");
  }
  if (!seenId || !seenName || !seenAddress || !seenVersion || !seenSecrets)
    return Result::failure("it lacks one of id, name, address, version and secrets");
  const bool v3 = agent.version == kSnmpV3;
  // The first half catches both an SNMPv3 agent without a user and another version with one; the
  // second catches protocols or a context on an agent that is not SNMPv3. The fields may come in
  // any order, so this has to wait until all are read.
  if (v3 != seenUser || (!v3 && (seenAuth || seenPriv || seenContext)))
    return Result::failure(v3 ? "an SNMPv3 agent needs a user" : "only an SNMPv3 agent has a user and protocols");
  if (agent.priv && !agent.auth) return Result::failure("privacy without authentication is no SNMPv3 security level");
  return agent;
}

// The protocols are looked up in the same tables readLine uses, so the names match both ways. For
// SNMPv1 and SNMPv2c the SNMPv3 fields are left out altogether, as readLine refuses such a line.
std::string lineOf(const KeptAgent& agent) {
  std::string line = "agent id=" + escaped(agent.id) + " name=" + escaped(agent.name) +
                     " address=" + escaped(agent.address) + " version=" + versionName(agent.version);
  if (agent.version == kSnmpV3) {
    line += " user=" + escaped(agent.user);
    std::string auth = "none", priv = "none";
    for (const auto& [name, protocol] : kAuthProtocolNames)
      if (agent.auth == protocol) auth = name;
    for (const auto& [name, protocol] : kPrivProtocolNames)
      if (agent.priv == protocol) priv = name;
    line += " auth=" + auth + " priv=" + priv + " context=" + escaped(agent.context);
  }
  line += agent.secretsKept ? " secrets=keyring" : " secrets=none";
  return line;
}

// Reads errno, so it must be called before any close or unlink that could overwrite the value.
std::string systemError(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno) + ".";
}

// Reads the whole file from an open descriptor, bounded.
Expected<std::string> readAll(int fd, const std::string& path) {
  std::string text;
  char chunk[8192];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Expected<std::string>::failure(systemError("Could not read", path));
    if (got == 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
    // Checked after each chunk, so memory holds at most 8 KiB beyond the limit.
    if (text.size() > kMaxFileSize)
      return Expected<std::string>::failure("The kept agents' file " + path + " is larger than 4 MiB: it was not read.");
  }
  return text;
}

Expected<AgentsFile> readPath(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) return AgentsFile{};
  if (fd < 0) return Expected<AgentsFile>::failure(systemError("Could not open", path));
  Expected<std::string> text = readAll(fd, path);
  ::close(fd);
  if (!text.ok()) return Expected<AgentsFile>::failure(text.error());
  return readAgents(text.value());
}

// Walks the path one slash at a time: "/home/u/.config" tries "/home", "/home/u", then the whole.
// The search starts at 1 to skip the leading slash. A level that exists is passed over with its
// mode unchanged, and on failure errno still tells the caller why mkdir refused.
bool makeFolders(const std::string& folder) {
  // Each missing level is made readable by the user only.
  for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string level = folder.substr(0, slash);
    if (::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

bool writeWhole(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t put = ::write(fd, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    // Short writes are continued from where they stopped. A write of zero octets counts as
    // failure, or the loop could spin forever.
    if (put <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

}  // namespace

// The pointer leads into `agents`, so it is good only until that vector is changed or destroyed.
// Names are compared octet by octet, case included.
const KeptAgent* AgentsFile::named(std::string_view name) const {
  for (const KeptAgent& agent : agents)
    if (agent.name == name) return &agent;
  return nullptr;
}

std::string versionName(std::uint8_t version) {
  // Any value other than the two tested is called SNMPv1.
  return version == kSnmpV3 ? "SNMPv3" : version == kSnmpV2c ? "SNMPv2c" : "SNMPv1";
}

AgentsFile readAgents(std::string_view text) {
  AgentsFile file;
  std::size_t number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++number;
    // Kept as it stands, a carriage return included, should it have to be written back.
    const std::string_view raw = line;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t first = line.find_first_not_of(" \t");
    // Comment lines are dropped, so the heading and the note that writeAgents adds do not pile up
    // with each rewrite. They still count in the line numbers given to the user.
    if (first == std::string_view::npos || line[first] == '#') continue;
    Expected<KeptAgent> agent = readLine(line);
    std::string why;
    // Each line is compared with those already accepted, so the first of two agents sharing a name
    // or an id wins and the later one is set aside with the unreadable lines.
    if (!agent.ok())
      why = agent.error();
    else if (file.named(agent.value().name))
      why = "an agent named \"" + agent.value().name + "\" comes before it";
    else if (std::ranges::any_of(file.agents, [&](const KeptAgent& kept) { return kept.id == agent.value().id; }))
      why = "another agent has its id";
    if (why.empty()) {
      file.agents.push_back(std::move(agent).value());
      continue;
    }
    file.unreadable.emplace_back(raw);
    file.problems.push_back("Line " + std::to_string(number) + " could not be read: " + why + ".");
  }
  return file;
}

std::string writeAgents(const AgentsFile& file) {
  std::string text(kHeader);
  for (const KeptAgent& agent : file.agents) text += lineOf(agent) + "\n";
  if (!file.unreadable.empty()) {
    text += "# Lines Pellinor could not read, kept as they were:\n";
    for (const std::string& line : file.unreadable) text += line + "\n";
  }
  return text;
}

std::string newAgentId() {
  std::random_device device;
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string id;
  // Four 32-bit words at eight hex digits each give 32 digits, or 128 random bits.
  for (int i = 0; i < 4; ++i) {
    std::uint32_t word = device();
    for (int j = 0; j < 8; ++j, word >>= 4) id += kDigits[word & 15];
  }
  return id;
}

std::string agentsFilePath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string folder;
  // A relative XDG_CONFIG_HOME is to be ignored, as freedesktop.org says.
  if (config && config[0] == '/') {
    folder = config;
  } else {
    const char* home = std::getenv("HOME");
    folder = std::string(home && home[0] == '/' ? home : "") + "/.config";
  }
  return folder + "/pellinor/agents";
}

// Takes no lock: the rename in changeAgentsFile means an open finds either the old file or the new
// one, each whole.
Expected<AgentsFile> loadAgentsFile(const std::string& path) { return readPath(path); }

Expected<AgentsFile> changeAgentsFile(const std::string& path, const std::function<void(AgentsFile&)>& change) {
  using Result = Expected<AgentsFile>;
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
  if (!makeFolders(folder)) return Result::failure(systemError("Could not make the folder", folder));

  // The lock is a file of its own because the agents' file is replaced by each rename: a lock on
  // the old one would not hold back a process that opens the new one.
  const std::string lockPath = path + ".lock";
  const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock < 0) return Result::failure(systemError("Could not open", lockPath));
  int locked;
  while ((locked = ::flock(lock, LOCK_EX)) != 0 && errno == EINTR) {
  }
  if (locked != 0) {
    const Result failed = Result::failure(systemError("Could not lock", lockPath));
    ::close(lock);
    return failed;
  }
  // The lock goes with the descriptor, whatever way this ends.
  struct Unlock {
    int fd;
    ~Unlock() { ::close(fd); }
  } unlock{lock};

  Result current = readPath(path);
  if (!current.ok()) return current;
  AgentsFile file = std::move(current).value();
  // Runs with the lock held, so `change` must not call changeAgentsFile for the same path: the
  // inner call would wait forever. It must also keep names and ids unique, since the next read
  // sets aside a repeated one.
  change(file);
  const std::string text = writeAgents(file);

  // O_EXCL refuses an existing file, so one left by an interrupted run under the same process id
  // is removed first. It lies in the same folder as the target, as rename cannot cross file
  // systems.
  const std::string temporary = path + ".new-" + std::to_string(::getpid());
  ::unlink(temporary.c_str());
  const int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (out < 0) return Result::failure(systemError("Could not write", temporary));
  // The data is flushed before the rename, or a crash could leave the new name on an incomplete
  // file. errno is saved because the close and unlink below may change it.
  const bool written = writeWhole(out, text) && ::fsync(out) == 0;
  const int savedErrno = errno;
  ::close(out);
  if (!written) {
    ::unlink(temporary.c_str());
    errno = savedErrno;
    return Result::failure(systemError("Could not write", temporary));
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const Result failed = Result::failure(systemError("Could not replace", path));
    ::unlink(temporary.c_str());
    return failed;
  }
  // Flushes the folder so that the rename itself outlasts a crash. The new file is already in
  // place, so a failure here is not reported.
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return file;
}

}  // namespace pellinor
