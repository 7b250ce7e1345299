/*
 * Keeps the list of agents in memory as last read from or written to a file, and their secrets in
 * the desktop keyring under each agent's id. Changes to the file go through changeFile, which
 * replaces the list in memory and emits changed. Keeping an agent stores its secret before its
 * line is written, and forgetting one tries the keyring before the line is removed, so the line
 * can say what became of the secret. Keyring answers arrive in callbacks, which test alive_ before
 * they use the keeper, and results reach the caller through the function it passed in.
 */
#include "session/agent_keeper.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFileSystemWatcher>

#include "ber/ber_tags.h"
#include "session/keyring_loader.h"
#include "text/utf8.h"

namespace pellinor {
namespace {

QString tr(const char* text) { return QCoreApplication::translate("Form1", text); }

QString quotedName(const std::string& name) { return "\"" + QString::fromStdString(name) + "\""; }

// Any version but SNMPv3 has a community. For SNMPv3 the authentication protocol decides alone,
// since privacy is not used without it.
bool hasSecrets(const KeptAgent& agent) { return agent.version != kSnmpV3 || agent.auth.has_value(); }

// Where its secrets went, or that they did not, and what happens then.
QString secretsKeptWords(const KeptAgent& agent) {
  if (agent.version != kSnmpV3) return tr(" Its community is in the desktop keyring, not in that file.");
  return tr(" Its SNMPv3 keys, localized to its engine, are in the desktop keyring, not in that file; the passphrases "
            "are not kept.");
}
// `reason` is set between two sentences, so it must be a whole sentence with its own full stop.
QString secretsNotKeptWords(const KeptAgent& agent, const QString& reason) {
  if (agent.version != kSnmpV3)
    return tr(" Its community is not kept: %1 It will be asked for when you choose this agent.").arg(reason);
  return tr(" Its SNMPv3 keys are not kept: %1 The passphrases will be asked for when you choose this agent.").arg(reason);
}

// Tells whether secrets stored earlier still fit the agent. Name, id and secretsKept are left out
// because they do not affect that.
bool sameSettings(const KeptAgent& a, const KeptAgent& b) {
  return a.address == b.address && a.version == b.version && a.user == b.user && a.auth == b.auth &&
         a.priv == b.priv && a.context == b.context;
}

// Goes through UTF-16 units, so a character that takes a surrogate pair is refused as well.
bool isNameText(const QString& name) {
  for (const QChar c : name)
    if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Surrogate) return false;
  return true;
}

// Counted in UTF-8 octets, not characters: 150 letters of two octets each make 300 and are too
// long.
constexpr qsizetype kMaxName = 200;

}  // namespace

AgentKeeper::AgentKeeper(QObject* parent) : QObject(parent), path_(agentsFilePath()) {}

void AgentKeeper::watch() {
  // Called after each load and each change, but one watcher is enough.
  if (watcher_) return;
  // Another copy of the tool replaces the file whole: its folder is what changes.
  const QString folder = QString::fromStdString(path_.substr(0, path_.rfind('/')));
  watcher_ = new QFileSystemWatcher(this);
  if (!QFileInfo::exists(folder)) return;
  watcher_->addPath(folder);
  connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
    Expected<AgentsFile> read = loadAgentsFile(path_);
    // A failed read here keeps the list already held, whereas load empties it.
    if (!read.ok()) return;
    // The keeper's own writes change the folder too. By then file_ normally holds the same
    // content, and the comparison saves a second changed signal.
    const bool same = read.value().agents == file_.agents && read.value().unreadable == file_.unreadable;
    file_ = std::move(read).value();
    if (!same) emit changed();
  });
}

// Callbacks hold only a weak pointer to this flag. Setting it to false also covers one that runs
// while the members are being destroyed, when the flag itself may still exist.
AgentKeeper::~AgentKeeper() { *alive_ = false; }

void AgentKeeper::useKeyring(std::unique_ptr<Keyring> keyring) {
  keyring_ = std::move(keyring);
  // Counts as tried, so that keyring() does not load another one over it.
  keyringTried_ = true;
  keyringMissing_.clear();
}

// Loads the keyring on first use and only once. A failure is remembered with its reason, so later
// calls return null and the same words in `missing` without trying again. The keeper owns what is
// returned.
Keyring* AgentKeeper::keyring(QString& missing) {
  if (!keyringTried_) {
    keyringTried_ = true;
    LoadedKeyring loaded = loadKeyring();
    keyring_ = std::move(loaded.keyring);
    keyringMissing_ = std::move(loaded.missing);
  }
  missing = keyringMissing_;
  return keyring_.get();
}

// The pointer refers into file_ and ends whenever that is replaced: by load, by changeFile or by
// the folder watcher. Copy the agent before doing any of these.
const KeptAgent* AgentKeeper::agent(const std::string& id) const {
  for (const KeptAgent& kept : file_.agents)
    if (kept.id == id) return &kept;
  return nullptr;
}

QString AgentKeeper::load() {
  loaded_ = true;
  Expected<AgentsFile> read = loadAgentsFile(path_);
  if (!read.ok()) {
    // The list becomes empty rather than staying as it was; an empty text is returned only when
    // there is nothing to tell.
    file_ = AgentsFile{};
    emit changed();
    return tr("The kept agents could not be read: %1").arg(QString::fromStdString(read.error()));
  }
  file_ = std::move(read).value();
  watch();
  emit changed();
  return problems();
}

QString AgentKeeper::problems() const {
  if (file_.problems.empty()) return {};
  QStringList problems;
  for (const std::string& problem : file_.problems) problems << QString::fromStdString(problem);
  // Both values go into one arg call, so a "%2" inside the path is not taken for a place to fill.
  return tr("Some kept agents could not be read from %1. %2 Those lines are kept in the file as they are.")
      .arg(filePath(), problems.join(' '));
}

// `change` may capture the caller's locals by reference, as its callers here do and read them
// afterwards. When the write fails, file_ stays as it was and `failure` says why.
bool AgentKeeper::changeFile(const std::function<void(AgentsFile&)>& change, QString& failure) {
  Expected<AgentsFile> written = changeAgentsFile(path_, change);
  if (!written.ok()) {
    failure = QString::fromStdString(written.error());
    return false;
  }
  file_ = std::move(written).value();
  watch();
  if (watcher_ && watcher_->directories().isEmpty()) watcher_->addPath(QFileInfo(filePath()).path());
  emit changed();
  return true;
}

void AgentKeeper::keep(KeptAgent agent, Secret secret, Said said) {
  const std::string name = agent.name;
  // The same name keeps its id, so that its keyring entry is replaced rather than left behind.
  if (const KeptAgent* before = file_.named(name)) agent.id = before->id;
  // A new id is made only when neither the name's earlier entry nor the caller supplied one.
  if (agent.id.empty()) agent.id = newAgentId();

  // Captures by value, because it may run from a keyring callback after keep has returned. It
  // reports both success and failure through `said`, so its callers must not report again.
  auto writeFile = [this, said, name](KeptAgent kept, const QString& secretsNote) {
    std::optional<std::string> replacedId;
    QString failure;
    const bool written = changeFile(
        [&](AgentsFile& file) {
          for (KeptAgent& present : file.agents) {
            // A line matches by name or by id, and the first match is overwritten in place, which
            // keeps its position in the file.
            if (present.name != kept.name && present.id != kept.id) continue;
            // Another copy of the tool may have kept this name meanwhile, under an id of its own.
            if (present.id != kept.id && present.secretsKept) replacedId = present.id;
            present = kept;
            // When the match was by name, the agent's former line may still be there under the
            // same id, and it goes. Erasing shifts the vector, so the loop must end right after.
            std::erase_if(file.agents, [&](const KeptAgent& other) { return &other != &present && other.id == kept.id; });
            return;
          }
          file.agents.push_back(kept);
        },
        failure);
    if (!written) {
      said(tr("%1 was not kept: %2").arg(quotedName(name), failure));
      return false;
    }
    QString missing;
    // Removed only after the file is written. If the name was held under id B and is now under id
    // A, B's keyring entry belongs to no line any more.
    if (replacedId)
      if (Keyring* ring = keyring(missing)) ring->remove(QString::fromStdString(*replacedId), [](KeyringResult) {});
    said(tr("Kept %1 in %2.%3 Choose it by name or address in the IP Address box.").arg(quotedName(name), filePath(), secretsNote));
    return true;
  };

  if (!hasSecrets(agent) || secret.empty()) {
    // What it replaces may have had secrets: they are of no agent any more.
    const KeptAgent* replaced = this->agent(agent.id);
    // Worked out before writeFile runs, since that replaces file_ and leaves `replaced` pointing
    // at nothing.
    const bool stale = replaced && replaced->secretsKept && hasSecrets(*replaced);
    agent.secretsKept = true;  // nothing to ask for later
    QString missing;
    if (writeFile(agent, hasSecrets(agent) ? QString() : tr(" It has no secrets: noAuthNoPriv.")) && stale)
      if (Keyring* ring = keyring(missing)) ring->remove(QString::fromStdString(agent.id), [](KeyringResult) {});
    return;
  }
  QString missing;
  Keyring* ring = keyring(missing);
  const KeptAgent* before = this->agent(agent.id);
  // A keyring that does not answer now is no reason to give up secrets it holds from before.
  const bool keptBefore = before && before->secretsKept && sameSettings(*before, agent);
  // The way out when the secret cannot be stored. With the same settings and secrets kept before,
  // the file is left alone; with changed settings, such as another user, the old secrets no longer
  // fit and the agent is written without any.
  const auto withoutSecrets = [this, writeFile, agent, keptBefore, said, name](const QString& reason) {
    if (keptBefore)
      return said(tr("%1 stays as it was kept: the desktop keyring did not answer, so nothing was changed. %2")
                      .arg(quotedName(name), reason));
    KeptAgent without = agent;
    // Makes take answer at once that the secrets were not kept, without asking the keyring.
    without.secretsKept = false;
    writeFile(without, secretsNotKeptWords(agent, reason));
  };
  if (!ring) return withoutSecrets(missing);
  const QString key = QString::fromStdString(agent.id);
  std::weak_ptr<bool> alive = alive_;
  // The secret goes in first, so the file does not claim secretsKept for one the keyring refused.
  // The lambda is mutable because it sets that flag in its own copy of the agent.
  ring->write(key, secret, [this, alive, agent, writeFile, withoutSecrets, key](KeyringResult result) mutable {
    if (alive.expired() || !*alive.lock()) return;
    if (result.status != KeyringResult::Status::Done) return withoutSecrets(result.reason);
    agent.secretsKept = true;
    if (!writeFile(agent, secretsKeptWords(agent))) {
      QString missing;
      if (Keyring* ring = keyring(missing)) ring->remove(key, [](KeyringResult) {});
    }
  });
}

void AgentKeeper::forget(const std::string& id, Said said) {
  const KeptAgent* found = agent(id);
  if (!found) return said(tr("That agent is no longer kept."));
  // A copy, since changeFile replaces the list `found` points into and the keyring may answer
  // later.
  const KeptAgent forgotten = *found;
  // `keyringNote` finishes the sentence, so it brings its own punctuation: a lone full stop, or a
  // comma and the rest.
  const auto removeLine = [this, id, said, forgotten](const QString& keyringNote) {
    QString failure;
    if (!changeFile([&](AgentsFile& file) { std::erase_if(file.agents, [&](const KeptAgent& a) { return a.id == id; }); },
                    failure))
      return said(tr("%1 was not forgotten: %2").arg(quotedName(forgotten.name), failure));
    said(tr("Forgot %1: its line in %2 is removed%3").arg(quotedName(forgotten.name), filePath(), keyringNote));
  };
  // Nothing of this agent is in the keyring, so only its line has to go.
  if (!forgotten.secretsKept || !hasSecrets(forgotten)) return removeLine(tr("."));
  QString missing;
  Keyring* ring = keyring(missing);
  const QString stillThere =
      tr(", but its keyring entry could not be removed (%2). Remove the entry of service \"Pellinor\", key %1, with the "
         "keyring's own tool.");
  // The line is removed even when the entry cannot be; the text then gives the id, which the user
  // needs to find the entry by hand.
  if (!ring) return removeLine(stillThere.arg(QString::fromStdString(id), missing));
  std::weak_ptr<bool> alive = alive_;
  ring->remove(QString::fromStdString(id), [alive, removeLine, stillThere, id](KeyringResult result) {
    if (alive.expired() || !*alive.lock()) return;
    if (result.status == KeyringResult::Status::Done)
      return removeLine(tr(", and its entry in the desktop keyring."));
    // An entry that is already gone is the state wanted, so this is no failure.
    if (result.status == KeyringResult::Status::NotFound)
      return removeLine(tr("; its entry in the desktop keyring was already gone."));
    removeLine(stillThere.arg(QString::fromStdString(id), result.reason));
  });
}

void AgentKeeper::rename(const std::string& id, const QString& name, Said said) {
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty()) return said(tr("Type a name first."));
  if (trimmed.toUtf8().size() > kMaxName || !isNameText(trimmed))
    return said(tr("A name is text of at most %1 octets, without control characters.").arg(kMaxName));
  const std::string newName = trimmed.toStdString();
  // An unknown id passes this test and is reported below, once the file has been looked at.
  if (const KeptAgent* present = agent(id); present && present->name == newName)
    return said(tr("It is already called %1.").arg(quotedName(newName)));
  // Set inside the change, from the list being written rather than from file_. `gone` starts true
  // and is cleared when the id turns up.
  bool taken = false, gone = true;
  QString failure;
  const bool written = changeFile(
      [&](AgentsFile& file) {
        // Goes through all names before any is altered, so a clash later in the list still stops
        // the renaming. The id stays the same, and with it the keyring entry.
        for (const KeptAgent& other : file.agents) taken = taken || (other.name == newName && other.id != id);
        for (KeptAgent& present : file.agents) {
          if (present.id != id) continue;
          gone = false;
          if (!taken) present.name = newName;
        }
      },
      failure);
  // A failed write comes first because the flags then prove nothing. `gone` comes before `taken`
  // since both can be true, and a missing agent cannot be renamed anyway.
  if (!written) return said(tr("Not renamed: %1").arg(failure));
  if (gone) return said(tr("That agent is no longer kept."));
  if (taken) return said(tr("Not renamed: another kept agent is called %1.").arg(quotedName(newName)));
  said(tr("Renamed to %1.").arg(quotedName(newName)));
}

// `done` may run before this returns or later from the keyring's callback, and is not called if
// the keeper has gone by then.
void AgentKeeper::take(const KeptAgent& agent, std::function<void(Taken)> done) {
  const bool v3 = agent.version == kSnmpV3;
  // Empty secrets, not nullopt: the caller can tell an agent that needs none from one whose
  // secrets could not be had.
  if (!hasSecrets(agent)) return done(Taken{KeptSecrets{}, QString()});
  if (!agent.secretsKept)
    return done(Taken{std::nullopt, tr("No desktop keyring answered when it was kept, so its secrets were not kept.")});
  QString missing;
  Keyring* ring = keyring(missing);
  if (!ring) return done(Taken{std::nullopt, missing});
  std::weak_ptr<bool> alive = alive_;
  // Captures `v3` and not `agent`, a reference that may no longer be valid when the keyring
  // answers.
  ring->read(QString::fromStdString(agent.id), [alive, done, v3](KeyringResult result) {
    if (alive.expired() || !*alive.lock()) return;
    if (result.status == KeyringResult::Status::NotFound)
      return done(Taken{std::nullopt, tr("Its entry is missing from the desktop keyring.")});
    if (result.status != KeyringResult::Status::Done) return done(Taken{std::nullopt, result.reason});
    Expected<KeptSecrets> secrets = unpackSecrets(result.data, v3);
    if (!secrets.ok()) {
      QString why = QString::fromStdString(secrets.error()) + ".";
      // The full stop just added means there is a first character even if the error text was
      // empty.
      why[0] = why[0].toUpper();
      return done(Taken{std::nullopt, why});
    }
    done(Taken{std::move(secrets).value(), QString()});
  });
}

}  // namespace pellinor
