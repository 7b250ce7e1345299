#include "session/agent_keeper.h"

#include <QCoreApplication>

#include "ber/ber_tags.h"
#include "session/keyring_loader.h"
#include "text/utf8.h"

namespace pellinor {
namespace {

QString tr(const char* text) { return QCoreApplication::translate("Form1", text); }

QString quotedName(const std::string& name) { return "\"" + QString::fromStdString(name) + "\""; }

bool hasSecrets(const KeptAgent& agent) { return agent.version != kSnmpV3 || agent.auth.has_value(); }

// What the keyring holds for it, as the user would name it, at the head of a sentence.
QString secretWords(const KeptAgent& agent) {
  if (agent.version != kSnmpV3) return tr("Its community");
  return tr("Its SNMPv3 keys (localized to its engine; the passphrases are not kept)");
}

bool isNameText(const QString& name) {
  for (const QChar c : name)
    if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Surrogate) return false;
  return true;
}

constexpr qsizetype kMaxName = 200;

}  // namespace

AgentKeeper::AgentKeeper(QObject* parent) : QObject(parent), path_(agentsFilePath()) {}

AgentKeeper::~AgentKeeper() { *alive_ = false; }

void AgentKeeper::useKeyring(std::unique_ptr<Keyring> keyring) {
  keyring_ = std::move(keyring);
  keyringTried_ = true;
  keyringMissing_.clear();
}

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

const KeptAgent* AgentKeeper::agent(const std::string& id) const {
  for (const KeptAgent& kept : file_.agents)
    if (kept.id == id) return &kept;
  return nullptr;
}

QString AgentKeeper::load() {
  Expected<AgentsFile> read = loadAgentsFile(path_);
  if (!read.ok()) {
    file_ = AgentsFile{};
    emit changed();
    return tr("The kept agents could not be read: %1").arg(QString::fromStdString(read.error()));
  }
  file_ = std::move(read).value();
  emit changed();
  if (file_.problems.empty()) return {};
  QStringList problems;
  for (const std::string& problem : file_.problems) problems << QString::fromStdString(problem);
  return tr("Some kept agents could not be read from %1. %2 Those lines are kept in the file as they are.")
      .arg(filePath(), problems.join(' '));
}

bool AgentKeeper::changeFile(const std::function<void(AgentsFile&)>& change, QString& failure) {
  Expected<AgentsFile> written = changeAgentsFile(path_, change);
  if (!written.ok()) {
    failure = QString::fromStdString(written.error());
    return false;
  }
  file_ = std::move(written).value();
  emit changed();
  return true;
}

void AgentKeeper::keep(KeptAgent agent, Secret secret, Said said) {
  const std::string name = agent.name;
  // The same name keeps its id, so that its keyring entry is replaced rather than left behind.
  if (const KeptAgent* before = file_.named(name)) agent.id = before->id;
  if (agent.id.empty()) agent.id = newAgentId();

  auto writeFile = [this, said, name](KeptAgent kept, const QString& secretsNote) {
    std::optional<std::string> replacedId;
    QString failure;
    const bool written = changeFile(
        [&](AgentsFile& file) {
          for (KeptAgent& present : file.agents) {
            if (present.name != kept.name && present.id != kept.id) continue;
            // Another copy of the tool may have kept this name meanwhile, under an id of its own.
            if (present.id != kept.id && present.secretsKept) replacedId = present.id;
            present = kept;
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
    if (replacedId)
      if (Keyring* ring = keyring(missing)) ring->remove(QString::fromStdString(*replacedId), [](KeyringResult) {});
    said(tr("Kept %1 in %2.%3 Choose it by name or address in the IP Address box.").arg(quotedName(name), filePath(), secretsNote));
    return true;
  };

  if (!hasSecrets(agent) || secret.empty()) {
    agent.secretsKept = true;  // nothing to ask for later
    writeFile(agent, hasSecrets(agent) ? QString() : tr(" It has no secrets: noAuthNoPriv."));
    return;
  }
  QString missing;
  Keyring* ring = keyring(missing);
  const auto withoutSecrets = [writeFile, agent](const QString& reason) {
    KeptAgent without = agent;
    without.secretsKept = false;
    writeFile(without, tr(" %1 is not kept: %2 It will be asked for when you choose this agent.")
                         .arg(secretWords(agent), reason));
  };
  if (!ring) return withoutSecrets(missing);
  const QString key = QString::fromStdString(agent.id);
  std::weak_ptr<bool> alive = alive_;
  ring->write(key, secret, [this, alive, agent, writeFile, withoutSecrets, key](KeyringResult result) mutable {
    if (alive.expired() || !*alive.lock()) return;
    if (result.status != KeyringResult::Status::Done) return withoutSecrets(result.reason);
    agent.secretsKept = true;
    if (!writeFile(agent, tr(" %1 is in the desktop keyring, not in that file.").arg(secretWords(agent)))) {
      QString missing;
      if (Keyring* ring = keyring(missing)) ring->remove(key, [](KeyringResult) {});
    }
  });
}

void AgentKeeper::forget(const std::string& id, Said said) {
  const KeptAgent* found = agent(id);
  if (!found) return said(tr("That agent is no longer kept."));
  const KeptAgent forgotten = *found;
  const auto removeLine = [this, id, said, forgotten](const QString& keyringNote) {
    QString failure;
    if (!changeFile([&](AgentsFile& file) { std::erase_if(file.agents, [&](const KeptAgent& a) { return a.id == id; }); },
                    failure))
      return said(tr("%1 was not forgotten: %2").arg(quotedName(forgotten.name), failure));
    said(tr("Forgot %1: its line in %2 is removed%3").arg(quotedName(forgotten.name), filePath(), keyringNote));
  };
  if (!forgotten.secretsKept || !hasSecrets(forgotten)) return removeLine(tr("."));
  QString missing;
  Keyring* ring = keyring(missing);
  const QString stillThere =
      tr(", but its keyring entry could not be removed (%2). Remove the entry of service \"Pellinor\", key %1, with the "
         "keyring's own tool.");
  if (!ring) return removeLine(stillThere.arg(QString::fromStdString(id), missing));
  std::weak_ptr<bool> alive = alive_;
  ring->remove(QString::fromStdString(id), [alive, removeLine, stillThere, id](KeyringResult result) {
    if (alive.expired() || !*alive.lock()) return;
    if (result.status == KeyringResult::Status::Done || result.status == KeyringResult::Status::NotFound)
      return removeLine(tr(", and its entry in the desktop keyring."));
    removeLine(stillThere.arg(QString::fromStdString(id), result.reason));
  });
}

void AgentKeeper::rename(const std::string& id, const QString& name, Said said) {
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty()) return said(tr("Type a name first."));
  if (trimmed.toUtf8().size() > kMaxName || !isNameText(trimmed))
    return said(tr("A name is text of at most %1 octets, without control characters.").arg(kMaxName));
  const std::string newName = trimmed.toStdString();
  bool taken = false, gone = true;
  QString failure;
  const bool written = changeFile(
      [&](AgentsFile& file) {
        for (const KeptAgent& other : file.agents) taken = taken || (other.name == newName && other.id != id);
        for (KeptAgent& present : file.agents) {
          if (present.id != id) continue;
          gone = false;
          if (!taken) present.name = newName;
        }
      },
      failure);
  if (!written) return said(tr("Not renamed: %1").arg(failure));
  if (gone) return said(tr("That agent is no longer kept."));
  if (taken) return said(tr("Not renamed: another kept agent is called %1.").arg(quotedName(newName)));
  said(tr("Renamed to %1.").arg(quotedName(newName)));
}

void AgentKeeper::take(const KeptAgent& agent, std::function<void(Taken)> done) {
  const bool v3 = agent.version == kSnmpV3;
  if (!hasSecrets(agent)) return done(Taken{KeptSecrets{}, QString()});
  if (!agent.secretsKept) return done(Taken{std::nullopt, tr("no desktop keyring took them when it was kept.")});
  QString missing;
  Keyring* ring = keyring(missing);
  if (!ring) return done(Taken{std::nullopt, missing});
  std::weak_ptr<bool> alive = alive_;
  ring->read(QString::fromStdString(agent.id), [alive, done, v3](KeyringResult result) {
    if (alive.expired() || !*alive.lock()) return;
    if (result.status == KeyringResult::Status::NotFound)
      return done(Taken{std::nullopt, tr("its entry is missing from the desktop keyring.")});
    if (result.status != KeyringResult::Status::Done) return done(Taken{std::nullopt, result.reason});
    Expected<KeptSecrets> secrets = unpackSecrets(result.data, v3);
    if (!secrets.ok()) return done(Taken{std::nullopt, QString::fromStdString(secrets.error()) + "."});
    done(Taken{std::move(secrets).value(), QString()});
  });
}

}  // namespace pellinor
