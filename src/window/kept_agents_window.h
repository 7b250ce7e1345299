// Keeping an agent, and the list of those kept: the small dialog that asks for a name, and the
// window that lists the kept agents to rename, forget or choose.
#pragma once

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "session/agent_keeper.h"

namespace pellinor {

class KeepAgentDialog : public QDialog {
  Q_OBJECT

 public:
  explicit KeepAgentDialog(QWidget* parent);
  // Asks for the name of the agent at `address`, saying what will be kept.
  void ask(const QString& address, const QString& whatIsKept);
  QString name() const { return nameBox->text().trimmed(); }

  QLineEdit* nameBox;  // "Name": the address at first
  QLabel* whatLine;    // what will be kept, and where
  QLabel* problemLine;  // why Keep did not close the dialog
  QDialogButtonBox* buttons;  // "Keep", "Cancel"

 public slots:
  void accept() override;
};

class KeptAgentsWindow : public QDialog {
  Q_OBJECT

 public:
  KeptAgentsWindow(AgentKeeper& keeper, QWidget* parent);

  QTreeWidget* list;           // "Kept agents": name, address, version, user
  QLineEdit* nameBox;          // "New name", for Rename
  QPushButton* renameButton;   // "Rename"
  QPushButton* forgetButton;   // "Forget this agent"
  QPushButton* chooseButton;   // "Choose": fills the main window, ready for Conn
  QPushButton* closeButton;
  QLabel* statusLine;          // what came of the last rename or forget

 signals:
  void chosen(const std::string& id);

 private slots:
  void keeper_Changed();
  void list_SelectionChanged();
  void renameButton_Click();
  void forgetButton_Click();
  void chooseButton_Click();

 private:
  std::string selectedId() const;
  void say(const QString& text);

  AgentKeeper& keeper_;
};

}  // namespace pellinor
