// The SNMPv3 settings: the protocols, the two passphrases and the context. The two protocol lists
// set the security level; what the dialog hands back holds the passphrases' keys, never the
// passphrases, and once it is closed no copy of a passphrase is left in memory.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "security/snmpv3_module.h"

namespace pellinor {

// A masked box for a passphrase that leaves no copy of it behind. Its text lives in room reserved
// up front, so that typing does not reallocate it and leave shorter copies in freed memory;
// wipe() overwrites that text in place, and the line edit's undo records (one per character
// typed) as far as they reach, before emptying it.
class PassphraseBox : public QLineEdit {
 public:
  explicit PassphraseBox(QWidget* parent);
  ~PassphraseBox() override;
  // Emits no signal: the dialog shows the emptied box itself.
  void wipe();

 private:
  // Overwrites the text and the undo records, and leaves the box empty.
  void overwrite();
  void makeRoom();

  qsizetype undoRecords_ = 0;  // at least as many undo records as edits have made since the last wipe
  qsizetype length_ = 0;
  qsizetype selected_ = 0;
};

class Snmpv3Dialog : public QDialog {
  Q_OBJECT

 public:
  // Keys are made by `module`, which outlives the dialog.
  explicit Snmpv3Dialog(const Snmpv3Module& module, QWidget* parent = nullptr);
  ~Snmpv3Dialog() override;

  // Shows the settings in force: their protocols and context, and each key as kept (its
  // passphrase cannot be shown, since it is not kept). Until settings were first taken, the
  // protocols most agents use are offered.
  void showSettings(const UsmCredentials& current);
  // What OK made; read once accepted() has been emitted. A key not typed again is the one shown,
  // the same holder, so that what was answered under it still counts.
  UsmCredentials takeSettings() { return std::move(made_); }
  // Shows why the passphrases are asked for again (a kept agent whose keys are missing, or made
  // for an engine it no longer has), over the settings shown.
  void askAgain(const QString& why);

  QComboBox* authProtocolBox;         // None first: no authentication
  PassphraseBox* authPassphraseBox;   // enabled where a protocol is chosen
  QComboBox* privProtocolBox;         // None first: no privacy
  PassphraseBox* privPassphraseBox;
  QLineEdit* contextNameBox;
  QLabel* levelLabel;                 // the security level the next press sends with these settings
  QLabel* problemLabel;               // why OK did not close the dialog
  QPushButton* forgetButton;          // wipes what was typed and every key, back to noAuthNoPriv
  QDialogButtonBox* buttons;

 signals:
  // "Forget passphrases" was pressed: every key made so far is to be wiped, wherever it is held.
  void passphrasesForgotten();

 public slots:
  void accept() override;
  void reject() override;

 private slots:
  void forgetButton_Click();
  void showLevel();

 private:
  void refuse(const QString& problem, QWidget* where);
  void wipeTyped();
  void dropKept();
  // Whether a kept key stands in for an empty box: only under the protocol it was made with.
  bool usable(const PassphraseKey& kept) const;

  std::optional<AuthProtocol> keptAuth_;  // the protocol the kept keys were made with
  PassphraseKey keptAuthKey_;
  PassphraseKey keptPrivKey_;
  Octets keptLocalizedTo_;  // the engine the kept keys were made for, where they came from the keyring
  bool taken_ = false;  // settings were taken once: the lists show them from then on, None included
  UsmCredentials made_;
  const Snmpv3Module& module_;
};

}  // namespace pellinor
