// Agents kept on the user's word: the file of their settings, and their secrets in the desktop
// keyring, which is loaded only when a kept agent's secrets are first written or wanted. Every
// change goes to the file as it stands then, so that two copies of the tool lose nothing of each
// other's. Qt Core; the window asks and shows.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "keeping/kept_agents.h"
#include "keeping/kept_secrets.h"
#include "keeping/keyring.h"

class QFileSystemWatcher;

namespace pellinor {

class AgentKeeper : public QObject {
  Q_OBJECT

 public:
  explicit AgentKeeper(QObject* parent = nullptr);
  ~AgentKeeper() override;

  // Tests hand in a keyring of their own; otherwise the desktop's is loaded when first needed.
  void useKeyring(std::unique_ptr<Keyring> keyring);

  // Reads the file again, and from then on whenever another copy of the tool changes it; what could
  // not be read, in words (nothing when all was read).
  QString load();
  QString problems() const;
  // Whether the file was read yet.
  bool loaded() const { return loaded_; }
  const std::vector<KeptAgent>& agents() const { return file_.agents; }
  const KeptAgent* agent(const std::string& id) const;
  QString filePath() const { return QString::fromStdString(path_); }

  // What came of a keep, a forget or a rename, in words for the user.
  using Said = std::function<void(QString)>;

  // Keeps `agent` with `secret` (packed; empty where it has none) under the agent's name,
  // replacing one kept under that name before. The secret goes to the keyring first; where no
  // keyring takes it, the agent is kept without it and `said` tells so.
  void keep(KeptAgent agent, Secret secret, Said said);
  // Removes the agent's keyring entry and its line in the file.
  void forget(const std::string& id, Said said);
  void rename(const std::string& id, const QString& name, Said said);

  struct Taken {
    std::optional<KeptSecrets> secrets;  // none: `why` says why they are to be typed again
    QString why;
  };
  // The secrets kept for the agent, read from the keyring.
  void take(const KeptAgent& agent, std::function<void(Taken)> done);

 signals:
  // The list of kept agents changed (kept, forgotten, renamed, or read again).
  void changed();

 private:
  Keyring* keyring(QString& missing);
  void watch();
  // Applies `change` to the file as it stands now; false, with the reason said, when it could not be written.
  bool changeFile(const std::function<void(AgentsFile&)>& change, QString& failure);

  std::string path_;
  QFileSystemWatcher* watcher_ = nullptr;
  AgentsFile file_;
  std::unique_ptr<Keyring> keyring_;
  QString keyringMissing_;
  bool keyringTried_ = false;
  bool loaded_ = false;
  // Answers of the keyring that come after this keeper has gone find it gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pellinor
