// The keyring module as the program loads it, against a private GNOME Keyring on a private
// session bus, and against a bus where no keyring answers.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QString>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "session/keyring_loader.h"
#include "support/private_keyring.h"

namespace pellinor {
namespace {

using Status = KeyringResult::Status;
using testing::PrivateKeyring;
namespace fs = std::filesystem;

// Long enough for a slow machine; a call that is never answered fails here instead of hanging.
constexpr int kAnswerBoundMs = 20000;

const char* name(Status status) {
  switch (status) {
    case Status::Done: return "Done";
    case Status::NotFound: return "NotFound";
    case Status::Unavailable: return "Unavailable";
    case Status::Failed: return "Failed";
  }
  return "?";
}

Octets octetsOf(const Secret& secret) { return Octets(secret.view().begin(), secret.view().end()); }

// Every answer a call got, so that a second one, or one given from within the call, shows.
struct Answers {
  std::vector<KeyringResult> results;
  Keyring::Done done() {
    return [this](KeyringResult result) { results.push_back(std::move(result)); };
  }
};

// Runs the event loop until every one of `answers` has an answer, or the bound passes.
bool awaitAll(const std::vector<const Answers*>& answers) {
  QDeadlineTimer deadline(kAnswerBoundMs);
  const auto all = [&] {
    return std::all_of(answers.begin(), answers.end(), [](const Answers* a) { return !a->results.empty(); });
  };
  while (!all() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  return all();
}

std::unique_ptr<Keyring> load() {
  LoadedKeyring loaded = loadKeyring();
  EXPECT_TRUE(loaded.keyring) << loaded.missing.toStdString();
  return std::move(loaded.keyring);
}

struct Step {
  enum Op { Write, Read, Remove, DropBehindTheBack } op;
  QString key;
  Octets data;  // what is written, or what a read must find
  Status expected = Status::Done;
};

struct Sequence {
  const char* name;
  std::vector<Step> steps;
};

void PrintTo(const Sequence& sequence, std::ostream* out) { *out << sequence.name; }

Octets counting(std::size_t size) {
  Octets octets(size);
  for (std::size_t i = 0; i < size; ++i) octets[i] = static_cast<std::uint8_t>(i * 37 + 11);
  return octets;
}

const Octets kEdges = {0x00, 0xff, 0x00, 0x00, 0x41, 0xff, 0x0a, 0x00};

const std::vector<Sequence> kSequences = {
    {"ZeroAnd0xffOctetsComeBack",
     {{Step::Write, "edges", kEdges}, {Step::Read, "edges", kEdges}}},
    {"TwoHundredOctetsComeBack",
     {{Step::Write, "long", counting(200)}, {Step::Read, "long", counting(200)}}},
    {"AWriteReplacesTheEntry",
     {{Step::Write, "agent", {1, 2, 3}}, {Step::Write, "agent", {9}}, {Step::Read, "agent", {9}}}},
    {"KeysKeepTheirOwnEntries",
     {{Step::Write, "one", {1}},
      {Step::Write, "two", {2, 2}},
      {Step::Read, "one", {1}},
      {Step::Read, "two", {2, 2}}}},
    {"ARemovedEntryIsNotFound",
     {{Step::Write, "agent", {7, 7}},
      {Step::Remove, "agent", {}},
      {Step::Read, "agent", {}, Status::NotFound},
      {Step::Remove, "agent", {}}}},
    {"NothingKeptIsNotFoundAndRemovesAsDone",
     {{Step::Read, "never", {}, Status::NotFound}, {Step::Remove, "never", {}}}},
    {"AnEntryDroppedBehindTheProgramsBackIsNotFound",
     {{Step::Write, "agent", {5}},
      {Step::Write, "other", {6}},
      {Step::DropBehindTheBack, "agent", {}},
      {Step::Read, "agent", {}, Status::NotFound},
      {Step::Read, "other", {6}}}},
};

class KeyringSequence : public ::testing::TestWithParam<Sequence> {};

TEST_P(KeyringSequence, EachCallIsAnsweredOnceAndLater) {
  PrivateKeyring keyring;
  const auto kept = load();
  ASSERT_TRUE(kept);
  std::vector<std::unique_ptr<Answers>> all;
  for (const Step& step : GetParam().steps) {
    SCOPED_TRACE(step.key.toStdString() + " step " + std::to_string(all.size()));
    if (step.op == Step::DropBehindTheBack) {
      keyring.dropBehindTheBack("Pellinor", step.key.toStdString());
      continue;
    }
    auto& answers = *all.emplace_back(std::make_unique<Answers>());
    if (step.op == Step::Write) kept->write(step.key, Secret(step.data), answers.done());
    if (step.op == Step::Read) kept->read(step.key, answers.done());
    if (step.op == Step::Remove) kept->remove(step.key, answers.done());
    EXPECT_TRUE(answers.results.empty()) << "answered from within the call";
    ASSERT_TRUE(awaitAll({&answers})) << "no answer";
    const KeyringResult& result = answers.results.front();
    EXPECT_STREQ(name(result.status), name(step.expected)) << result.reason.toStdString();
    if (step.op == Step::Read && step.expected == Status::Done) {
      EXPECT_EQ(octetsOf(result.data), step.data);
    }
    if (result.status != Status::Done) {
      EXPECT_FALSE(result.reason.isEmpty());
    }
  }
  // The later calls went through the same queue: a second answer to an earlier one would be in.
  for (const auto& answers : all) EXPECT_EQ(answers->results.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Keyring, KeyringSequence, ::testing::ValuesIn(kSequences),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Keyring, OverlappingCallsEachGetTheirOwnAnswer) {
  PrivateKeyring keyring;
  const auto kept = load();
  ASSERT_TRUE(kept);
  Answers writeA, writeB, readA, readB, removeA, readAgain;
  kept->write("a", Secret(Octets{0xaa, 0x00}), writeA.done());
  kept->write("b", Secret(Octets{0xbb}), writeB.done());
  kept->read("a", readA.done());
  kept->read("b", readB.done());
  kept->remove("a", removeA.done());
  kept->read("a", readAgain.done());
  ASSERT_TRUE(awaitAll({&writeA, &writeB, &readA, &readB, &removeA, &readAgain}));
  // One more call through the queue after them all, so that a late second answer shows.
  Answers last;
  kept->read("b", last.done());
  ASSERT_TRUE(awaitAll({&last}));
  for (const Answers* answers : {&writeA, &writeB, &readA, &readB, &removeA, &readAgain}) {
    ASSERT_EQ(answers->results.size(), 1u);
  }
  EXPECT_EQ(writeA.results[0].status, Status::Done);
  EXPECT_EQ(writeB.results[0].status, Status::Done);
  EXPECT_EQ(octetsOf(readA.results[0].data), (Octets{0xaa, 0x00}));
  EXPECT_EQ(octetsOf(readB.results[0].data), (Octets{0xbb}));
  EXPECT_EQ(removeA.results[0].status, Status::Done);
  EXPECT_EQ(readAgain.results[0].status, Status::NotFound);
}

std::string fileContents(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST(Keyring, TheEntryGoesToTheKeyringAndNowhereElse) {
  PrivateKeyring keyring;
  const auto kept = load();
  ASSERT_TRUE(kept);
  const std::string secret = "entry-kept-only-in-the-keyring-4f1c";
  const Octets octets(secret.begin(), secret.end());
  Answers written;
  kept->write("agent", Secret(octets), written.done());
  ASSERT_TRUE(awaitAll({&written}));
  ASSERT_EQ(written.results[0].status, Status::Done) << written.results[0].reason.toStdString();

  const fs::path keyrings = fs::path(keyring.dataHome()) / "keyrings";
  ASSERT_TRUE(fs::exists(keyrings / "login.keyring")) << "GNOME Keyring did not keep the collection";
  const std::string base64 = QByteArray(secret.data(), qsizetype(secret.size())).toBase64().toStdString();
  // The program's own places: where settings, or an insecure fallback, would write.
  for (const fs::path& place : {fs::path(keyring.configHome()), fs::path(qEnvironmentVariable("HOME").toStdString())}) {
    if (!fs::exists(place)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(place)) {
      if (!entry.is_regular_file()) continue;
      const std::string text = fileContents(entry.path());
      EXPECT_EQ(text.find(secret), std::string::npos) << entry.path();
      EXPECT_EQ(text.find(base64), std::string::npos) << entry.path();
    }
  }
}

TEST(Keyring, AKeyringDestroyedWithCallsInFlightAnswersNobodyAndTheirWorkIsWhole) {
  PrivateKeyring keyring;
  const Octets octets = counting(64);
  int answered = 0;
  {
    const auto kept = load();
    ASSERT_TRUE(kept);
    kept->write("orphan", Secret(octets), [&](KeyringResult) { ++answered; });
    kept->read("orphan", [&](KeyringResult) { ++answered; });
    kept->remove("nothing", [&](KeyringResult) { ++answered; });
  }
  // QtKeychain runs its jobs one after another: this read comes after the orphans, and finds
  // what the orphaned write wrote, not a wiped buffer.
  const auto again = load();
  ASSERT_TRUE(again);
  Answers read;
  again->read("orphan", read.done());
  ASSERT_TRUE(awaitAll({&read}));
  ASSERT_EQ(read.results[0].status, Status::Done) << read.results[0].reason.toStdString();
  EXPECT_EQ(octetsOf(read.results[0].data), octets);
  EXPECT_EQ(answered, 0);
}

TEST(Keyring, AKeyringMayBeDestroyedByItsOwnAnswer) {
  PrivateKeyring keyring;
  std::unique_ptr<Keyring> kept = load();
  ASSERT_TRUE(kept);
  Answers answers;
  // A missing entry is answered after the module asks the bus about the keyring.
  kept->read("missing", [&](KeyringResult result) {
    kept.reset();
    answers.results.push_back(std::move(result));
  });
  ASSERT_TRUE(awaitAll({&answers}));
  EXPECT_EQ(answers.results[0].status, Status::NotFound);
  EXPECT_FALSE(kept);
}

// QtKeychain alone would call a kept entry of a locked keyring "not found", and its removal
// "done" while it stays.
TEST(Keyring, ALockedKeyringIsUnavailableForEveryCall) {
  PrivateKeyring keyring;
  const auto kept = load();
  ASSERT_TRUE(kept);
  Answers before;
  kept->write("agent", Secret(Octets{4, 2}), before.done());
  ASSERT_TRUE(awaitAll({&before}));
  ASSERT_EQ(before.results[0].status, Status::Done) << before.results[0].reason.toStdString();
  keyring.lock();
  Answers read, removed, written;
  kept->read("agent", read.done());
  kept->remove("agent", removed.done());
  kept->write("other", Secret(Octets{1}), written.done());
  ASSERT_TRUE(awaitAll({&read, &removed, &written}));
  for (const Answers* answers : {&read, &removed, &written}) {
    const KeyringResult& result = answers->results[0];
    EXPECT_STREQ(name(result.status), name(Status::Unavailable)) << result.reason.toStdString();
    EXPECT_TRUE(result.reason.contains("locked")) << result.reason.toStdString();
  }
}

// With no Secret Service on the bus, every call says so in words, promptly: nothing is activated
// and no other store stands in.
TEST(Keyring, WithNoKeyringOnTheBusEveryCallIsUnavailable) {
  PrivateKeyring bus(PrivateKeyring::Service::None);
  const auto kept = load();
  ASSERT_TRUE(kept);
  Answers written, read, removed;
  kept->write("agent", Secret(Octets{1, 2, 3}), written.done());
  kept->read("agent", read.done());
  kept->remove("agent", removed.done());
  EXPECT_TRUE(written.results.empty() && read.results.empty() && removed.results.empty());
  ASSERT_TRUE(awaitAll({&written, &read, &removed})) << "a call was never answered";
  Answers last;
  kept->read("agent", last.done());
  ASSERT_TRUE(awaitAll({&last}));
  for (const Answers* answers : {&written, &read, &removed, &last}) {
    ASSERT_EQ(answers->results.size(), 1u);
    const KeyringResult& result = answers->results[0];
    EXPECT_STREQ(name(result.status), name(Status::Unavailable));
    EXPECT_TRUE(result.reason.contains("Secret Service")) << result.reason.toStdString();
    EXPECT_TRUE(result.data.empty());
  }
  // A file of ours standing in for the keyring would be under the configuration folder.
  EXPECT_TRUE(fs::is_empty(bus.configHome()));
}

struct Refusal {
  const char* module;
  const char* words;
};

TEST(Keyring, TheLoaderRefusesAModuleItCannotTrust) {
  for (const Refusal& refusal : {Refusal{PELLINOR_OTHER_VERSION_KEYRING, "built for another version of Pellinor"},
                                 Refusal{"/nonexistent/pellinor-keyring.so", "not installed"}}) {
    SCOPED_TRACE(refusal.module);
    qputenv("PELLINOR_KEYRING_MODULE", refusal.module);
    const LoadedKeyring loaded = loadKeyring();
    qunsetenv("PELLINOR_KEYRING_MODULE");
    EXPECT_FALSE(loaded.keyring);
    EXPECT_TRUE(loaded.missing.contains(refusal.words)) << loaded.missing.toStdString();
  }
}

}  // namespace
}  // namespace pellinor
