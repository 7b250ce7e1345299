// The kept agents' file: what is read from a line and what is refused, the round trip, and a file
// changed by several copies of the tool at once.
#include "keeping/kept_agents.h"
#include "keeping/kept_secrets.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ber/ber_tags.h"

namespace pellinor {
namespace {

// Sixteen digits is the shortest id the reader takes: the refusal tested below speaks of 16 to 64.
constexpr const char* kId = "0123456789abcdef";

// One line of the file and a fragment of the refusal it must draw. The fragment is searched for
// within the message, so the words around it may change freely.
struct LineCase {
  const char* line;
  const char* problem;  // empty: read
};

TEST(KeptAgents, EachLineIsReadOrRefusedWithItsReason) {
  const LineCase cases[] = {
      {"agent id=0123456789abcdef name=core address=10.0.0.1 version=SNMPv2c secrets=keyring", ""},
      {"agent id=0123456789abcdef name=a%20b address=h:1161 version=SNMPv3 user=u auth=SHA-1 priv=AES-128 context= "
       "secrets=none",
       ""},
      {"agent id=0123456789abcdef name=x address=y version=SNMPv3 user=u auth=none priv=none context=c secrets=none", ""},
      {"agnet id=0123456789abcdef name=x address=y version=SNMPv1 secrets=none", "does not begin with \"agent\""},
      {"agent id=0123 name=x address=y version=SNMPv1 secrets=none", "id is not 16 to 64"},
      {"agent id=0123456789abcdef name= address=y version=SNMPv1 secrets=none", "name is empty"},
      {"agent id=0123456789abcdef name=x address=y version=SNMPv4 secrets=none", "version is not"},
      {"agent id=0123456789abcdef name=x address=y version=SNMPv1", "lacks one of"},
      {"agent id=0123456789abcdef name=x name=z address=y version=SNMPv1 secrets=none", "name is given twice"},
      {"agent id=0123456789abcdef name=x%4 address=y version=SNMPv1 secrets=none", "two hex digits"},
      {"agent id=0123456789abcdef name=x%0A address=y version=SNMPv1 secrets=none", "not text"},
      {"agent id=0123456789abcdef name=x address=y version=SNMPv1 secrets=none colour=red", "\"colour\" is not a setting"},
      {"agent id=0123456789abcdef name=x address=y version=SNMPv1 user=u secrets=none", "only an SNMPv3 agent"},
      {"agent id=0123456789abcdef name=x address=y version=SNMPv3 secrets=none", "needs a user"},
      {"agent id=0123456789abcdef name=x address=y version=SNMPv3 user=u auth=none priv=DES secrets=none",
       "privacy without authentication"},
      {"agent id=0123456789abcdef name=x address=y version=SNMPv3 user=u auth=SHA-9 secrets=none",
       "authentication protocol is not"},
      {"agent id=0123456789abcdef name=x address=y version=SNMPv1 secrets=maybe", "neither"},
      {"agent id=0123456789abcdef name=x address version=SNMPv1 secrets=none", "has no \"=\""},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.line);
    const AgentsFile file = readAgents(std::string("# a comment\n\n") + c.line + "\n");
    // Accepted lines need their own branch, since an empty fragment would be found in whatever
    // message came back.
    if (std::string(c.problem).empty()) {
      ASSERT_EQ(file.agents.size(), 1u);
      EXPECT_TRUE(file.problems.empty());
    } else {
      EXPECT_TRUE(file.agents.empty());
      // An ASSERT leaves the test at once, so problems[0] is never taken from an empty vector; the
      // cases after a failed one are then not run.
      ASSERT_EQ(file.problems.size(), 1u);
      EXPECT_NE(file.problems[0].find("Line 3 could not be read"), std::string::npos) << file.problems[0];
      EXPECT_NE(file.problems[0].find(c.problem), std::string::npos) << file.problems[0];
      ASSERT_EQ(file.unreadable.size(), 1u);
      // The refused line is kept exactly as typed, without its newline, so that a later write can
      // put it back.
      EXPECT_EQ(file.unreadable[0], c.line);
    }
  }
}

TEST(KeptAgents, WhatIsWrittenReadsBackTheSameAndUnreadableLinesStay) {
  AgentsFile file;
  // The name holds the format's own signs: a space parts settings, "=" parts key from value and
  // "%" begins an escape. Written bare, "core sw = 1 %" would fall apart into several settings.
  file.agents.push_back({.id = kId, .name = "core sw = 1 %", .address = "[2001:db8::1]:1161", .version = kSnmpV2c,
                         .user = "", .auth = {}, .priv = {}, .context = "", .secretsKept = true});
  file.agents.push_back({.id = "fedcba9876543210", .name = "Gerät\tneu", .address = "printer.example", .version = kSnmpV3,
                         .user = "admin user", .auth = AuthProtocol::Sha256, .priv = PrivProtocol::Aes256Cisco,
                         .context = "vlan 10", .secretsKept = false});
  // It begins with "agent", so the first word passes and the refusal must come from what follows:
  // "this" has no "=".
  file.unreadable.push_back("agent this line was typed by hand");
  const AgentsFile back = readAgents(writeAgents(file));
  // The tab is no text: that name is refused, and the line kept as it was.
  ASSERT_EQ(back.agents.size(), 1u);
  EXPECT_EQ(back.agents[0], file.agents[0]);
  // Two lines are refused here: the agent with the tab, then the hand-typed one, which is expected
  // second.
  ASSERT_EQ(back.unreadable.size(), 2u);
  EXPECT_EQ(back.unreadable[1], "agent this line was typed by hand");

  // With the tab replaced by a space the same agent must come back whole, its non-ASCII letter and
  // the spaces in user and context included.
  file.agents[1].name = "Gerät neu";
  const AgentsFile again = readAgents(writeAgents(file));
  ASSERT_EQ(again.agents.size(), 2u);
  EXPECT_EQ(again.agents[1], file.agents[1]);
}

TEST(KeptAgents, ASecondAgentOfTheSameNameOrIdIsNotTaken) {
  const AgentsFile file = readAgents(
      "agent id=0123456789abcdef name=a address=x version=SNMPv1 secrets=none\n"
      "agent id=1123456789abcdef name=a address=y version=SNMPv1 secrets=none\n"
      "agent id=0123456789abcdef name=b address=z version=SNMPv1 secrets=none\n");
  ASSERT_EQ(file.agents.size(), 1u);
  EXPECT_EQ(file.agents[0].address, "x");
  ASSERT_EQ(file.problems.size(), 2u);
  EXPECT_NE(file.problems[0].find("Line 2"), std::string::npos);
  EXPECT_NE(file.problems[1].find("another agent has its id"), std::string::npos);
}

// Gives each test a fresh folder. The path lies two folders deeper, and those are not made here,
// so a first change has to create them.
class KeptAgentsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/pellinor-kept-XXXXXX";
    folder_ = mkdtemp(pattern);
    path_ = folder_ + "/config/pellinor/agents";
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  // Returns the raw bytes, past the parser. A missing file gives an empty string, just as an empty
  // file does.
  std::string read() const {
    std::ifstream in(path_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string folder_, path_;
};

TEST_F(KeptAgentsFile, AMissingFileIsEmptyAndAWrittenOneIsTheUsersOnly) {
  Expected<AgentsFile> none = loadAgentsFile(path_);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none.value().agents.empty());

  ::umask(022);
  Expected<AgentsFile> written = changeAgentsFile(path_, [](AgentsFile& file) {
    file.agents.push_back({.id = kId, .name = "a", .address = "10.0.0.1", .version = kSnmpV1, .user = "",
                           .auth = {}, .priv = {}, .context = "", .secretsKept = true});
  });
  ASSERT_TRUE(written.ok()) << written.error();
  // The word struct is needed, as the function stat hides the type of the same name.
  struct stat file {}, folder {};
  ASSERT_EQ(::stat(path_.c_str(), &file), 0);
  ASSERT_EQ(::stat((folder_ + "/config/pellinor").c_str(), &folder), 0);
  // Under the umask of 022, default modes would give 0644 for the file and 0755 for the folder, so
  // 0600 and 0700 show that the modes are narrowed on purpose.
  EXPECT_EQ(file.st_mode & 0777, 0600u);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  Expected<AgentsFile> back = loadAgentsFile(path_);
  ASSERT_TRUE(back.ok());
  ASSERT_EQ(back.value().agents.size(), 1u);
  EXPECT_EQ(back.value().agents[0].address, "10.0.0.1");
}

TEST_F(KeptAgentsFile, AChangeKeepsTheHandEditedLinesItCouldNotRead) {
  // An ofstream creates no folders, so they must exist first. The temporary stream below closes at
  // the end of its statement, which puts the bytes on disk before the change reads them.
  std::filesystem::create_directories(folder_ + "/config/pellinor");
  std::ofstream(path_) << "agent id=0123456789abcdef name=a address=x version=SNMPv1 secrets=none\n"
                          "\x01\x02 garbage that is no agent\n";
  Expected<AgentsFile> changed = changeAgentsFile(path_, [](AgentsFile& file) {
    file.agents.push_back({.id = "1123456789abcdef", .name = "b", .address = "y", .version = kSnmpV2c, .user = "",
                           .auth = {}, .priv = {}, .context = "", .secretsKept = false});
  });
  ASSERT_TRUE(changed.ok());
  // Looks at the bytes themselves, as the control characters must survive the rewrite unescaped.
  EXPECT_NE(read().find("\x01\x02 garbage that is no agent\n"), std::string::npos);
  const AgentsFile back = readAgents(read());
  EXPECT_EQ(back.agents.size(), 2u);
  // The kept line is still reported on the next read, not silently passed over.
  EXPECT_EQ(back.problems.size(), 1u);
}

TEST_F(KeptAgentsFile, CopiesKeepingAtOnceLoseNothing) {
  // Each child keeps its agents one change at a time, as a user of that copy would.
  constexpr int kCopies = 4, kEach = 25;
  std::vector<pid_t> children;
  for (int copy = 0; copy < kCopies; ++copy) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child must leave through _exit. Returning would carry it on into the parent's loop and
    // later into TearDown, which deletes the folder the other copies are using.
    if (child == 0) {
      for (int i = 0; i < kEach; ++i) {
        // Loading, changing and writing must act as one step between processes. If two copies both
        // loaded 10 agents and each wrote 11, one agent would be lost.
        const Expected<AgentsFile> done = changeAgentsFile(path_, [&](AgentsFile& file) {
          // Ids have to differ between processes too: a repeated one would be refused on reading
          // and leave the count short.
          file.agents.push_back({.id = newAgentId(), .name = "copy" + std::to_string(copy) + "-" + std::to_string(i),
                                 .address = "10.0.0.1", .version = kSnmpV1, .user = "", .auth = {}, .priv = {},
                                 .context = "", .secretsKept = false});
        });
        // A failed expectation in the child would be recorded in its own memory, so the exit
        // status is what tells the parent.
        if (!done.ok()) _exit(1);
      }
      _exit(0);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit status means something only after a normal exit; a child killed by a signal fails
    // here as well.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const AgentsFile file = readAgents(read());
  // A torn line or a repeated id or name would show as a problem, and a lost change as fewer than
  // 4 * 25 = 100 agents.
  EXPECT_TRUE(file.problems.empty());
  EXPECT_EQ(file.agents.size(), static_cast<std::size_t>(kCopies * kEach));
  for (int copy = 0; copy < kCopies; ++copy)
    for (int i = 0; i < kEach; ++i)
      EXPECT_NE(file.named("copy" + std::to_string(copy) + "-" + std::to_string(i)), nullptr);
}

}  // namespace
}  // namespace pellinor

namespace pellinor {
namespace {

Octets octetsOf(const Secret& secret) { return Octets(secret.view().begin(), secret.view().end()); }

TEST(KeptSecrets, ReadBackAsWrittenAndADamagedEntryIsRefused) {
  // The length is given because a plain literal would end at the zero octet and leave "pub".
  const Secret community = packCommunity(std::string("pub\0lic", 7));
  // The flag says what the caller expects: false for a community, true for SNMPv3 keys.
  Expected<KeptSecrets> back = unpackSecrets(community, false);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.value().community, std::string("pub\0lic", 7));

  // The two keys have the same length but different octets, so fields swapped in packing or
  // unpacking would show.
  LocalizedKeys keys{.engineId = {0x80, 0, 0x1f, 0x88, 4, 1, 2},
                     .authKey = Secret(Octets(20, 0xab)),
                     .privKey = Secret(Octets(20, 0xcd))};
  const Secret entry = packKeys(keys);
  Expected<KeptSecrets> keysBack = unpackSecrets(entry, true);
  ASSERT_TRUE(keysBack.ok());
  ASSERT_TRUE(keysBack.value().keys);
  EXPECT_EQ(keysBack.value().keys->engineId, keys.engineId);
  EXPECT_EQ(octetsOf(keysBack.value().keys->authKey), Octets(20, 0xab));
  EXPECT_EQ(octetsOf(keysBack.value().keys->privKey), Octets(20, 0xcd));

  const Octets whole = octetsOf(entry);
  struct Damage {
    const char* what;
    Octets entry;
    bool v3;
    const char* words;
  };
  // The lambdas alter copies, so "whole" stays intact for the later cases. One octet less and one
  // more are both refused, which holds an entry to its exact length. The short engine ID passes
  // packKeys and is caught on unpacking.
  const Damage cases[] = {
      {"empty", {}, true, "not one Pellinor wrote"},
      {"another format", [&] { Octets o = whole; o[0] = 9; return o; }(), true, "not one Pellinor wrote"},
      {"a community asked as keys", octetsOf(community), true, "holds a community"},
      {"keys asked as a community", whole, false, "holds SNMPv3 keys"},
      {"cut short", Octets(whole.begin(), whole.end() - 1), true, "damaged"},
      {"one octet too many", [&] { Octets o = whole; o.push_back(0); return o; }(), true, "damaged"},
      {"an engine ID of four octets", octetsOf(packKeys({.engineId = {1, 2, 3, 4}, .authKey = {}, .privKey = {}})), true,
       "damaged"},
      {"a field longer than the entry", Octets{1, 1, 0xff, 0xff, 'a'}, false, "damaged"},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.what);
    const Expected<KeptSecrets> refused = unpackSecrets(Secret(c.entry), c.v3);
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().find(c.words), std::string::npos) << refused.error();
  }
}

}  // namespace
}  // namespace pellinor
