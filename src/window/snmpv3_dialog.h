// The SNMPv3 settings: the protocols, the two passphrases and the context. What the dialog hands
// back holds the passphrases' keys, never the passphrases; it keeps no secret once closed.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "security/snmpv3_module.h"

namespace pellinor {

class Snmpv3Dialog : public QDialog {
  Q_OBJECT

 public:
  // Keys are made by `module`, which outlives the dialog.
  explicit Snmpv3Dialog(const Snmpv3Module& module, QWidget* parent = nullptr);

  // Shows the settings in force: their protocols and context, and each key as kept (its
  // passphrase cannot be shown, since it is not kept).
  void showSettings(const UsmSettings& current);
  // The privacy protocol as the list names it.
  static QString privacyName(PrivProtocol protocol);
  // What OK made; read once accepted() has been emitted.
  UsmSettings takeSettings() { return std::move(made_); }

  QComboBox* authProtocolBox;
  QLineEdit* authPassphraseBox;  // masked
  QComboBox* privProtocolBox;
  QLineEdit* privPassphraseBox;  // masked
  QLineEdit* contextNameBox;
  QLabel* levelLabel;            // the security level the passphrases give
  QLabel* problemLabel;          // why OK did not close the dialog
  QPushButton* forgetButton;     // drops the kept keys, back to noAuthNoPriv
  QDialogButtonBox* buttons;

 public slots:
  void accept() override;
  void reject() override;

 private slots:
  void forgetButton_Click();
  void showLevel();

 private:
  void refuse(const QString& problem, QWidget* where);
  void clearPassphrases();
  void showKept();

  std::optional<AuthProtocol> keptAuth_;  // the protocol the kept keys were made with
  Secret keptAuthKey_;
  Secret keptPrivKey_;
  UsmSettings made_;
  const Snmpv3Module& module_;
};

}  // namespace pellinor
