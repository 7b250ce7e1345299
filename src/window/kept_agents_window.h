// Keeping an agent, and the list of those kept: the small dialog that asks for a name, and the
// window that lists the kept agents to rename, forget or choose.
#pragma once

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <functional>

#include "session/agent_keeper.h"

namespace pellinor {

class KeepAgentDialog : public QDialog {
  Q_OBJECT

 public:
  explicit KeepAgentDialog(QWidget* parent);
  // Asks for the name of the agent at `address`, saying what will be kept.
  // `clash` describes the agent already kept under a name, if one is.
  void ask(const QString& address, const QString& whatIsKept, std::function<QString(const QString&)> clash);
  QString name() const { return nameBox->text().trimmed(); }

  QLineEdit* nameBox;  // "Name": the address at first
  QLabel* whatLine;    // what will be kept, and where
  QLabel* problemLine;  // why Keep did not close the dialog
  QDialogButtonBox* buttons;  // "Keep", "Cancel"

 public slots:
  void accept() override;

 private:
  std::function<QString(const QString&)> clash_;
  QString confirmed_;  // the name whose clash was said: Keep again replaces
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
  std::string shownId_;     // the agent whose name the New name box was filled with
  std::string forgetAsked_;  // the agent "Forget this agent" was pressed for once
};

}  // namespace pellinor
