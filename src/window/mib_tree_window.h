// The MIB tree window: every object of the loaded modules as one tree, a Find box over names,
// identifiers and descriptions, the selected object's definition, actions on it (Get, Walk, Watch,
// Use), and what an agent has under each node. It knows nothing of the network: the main window
// does the asking and hands back what came.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "mib/mib_tree.h"
#include "response/var_bind.h"
#include "walk/walk_engine.h"

class QAction;
class QCheckBox;
class QInputDialog;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QTreeView;

namespace pellinor {

class MibTreeModel;

class MibTreeWindow : public QWidget {
  Q_OBJECT

 public:
  explicit MibTreeWindow(std::shared_ptr<const MibIndex> names, QWidget* parent = nullptr);
  ~MibTreeWindow() override;

  const MibTreeModel& model() const { return *model_; }
  // The names changed (the user's MIB files were read): the tree is made again from them, at the
  // same place; marks of an agent are let go.
  void setNames(std::shared_ptr<const MibIndex> names);
  // Selects the node at (or nearest above) this identifier, its branch opened.
  void showObject(const Arcs& oid);
  // Puts a text in the Find box and finds it, as if typed.
  void findText(const QString& text);
  // The selected node; kRoot where none is.
  MibTree::NodeId selectedNode() const;

  // What a Get asked for came to: the value and its meaning as the main window would show them,
  // and the identifier the agent answered with (none for an error or no answer).
  void showGot(const QString& value, const QString& meaning, const std::optional<Arcs>& answered);

  // What the agent walk found, as it comes, and how it ended.
  void agentWalkProgress(WalkProgress&& progress);
  // The agent or the settings changed: what was found is no longer about the agent asked.
  void forgetAgentMarks(const QString& why);

  QLineEdit* findBox;
  QLabel* findNote;  // how many match, or why none does
  QListWidget* findResults;
  QTreeView* treeView;
  QCheckBox* onlyAgentBox;  // "Only what the agent has"
  QPlainTextEdit* details;  // "Object details"
  QPushButton* getButton;
  QPushButton* walkButton;
  QPushButton* watchButton;
  QPushButton* setButton;  // "Set…": only for an object its MAX-ACCESS lets an agent write
  QPushButton* useButton;
  QPushButton* showAgentButton;  // "Show what the agent has"
  QPushButton* stopButton;
  QLabel* statusLine;  // "Tree status"

 signals:
  // Asks the main window's agent for `oid` (GetNext where `next`), under its settings now.
  void getRequested(const Arcs& oid, bool next);
  void walkRequested(const QString& name);
  void watchRequested(const QString& name);
  void useRequested(const QString& name);
  // A Set of this instance, in a window of its own.
  void setRequested(const Arcs& oid);
  // Walks the main window's agent under `root` for the marks; stopping it goes through
  // agentWalkStopRequested().
  void agentWalkRequested(const Arcs& root);
  void agentWalkStopRequested();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private slots:
  void findBox_TextEdited(const QString& text);
  void findBox_ReturnPressed();
  void findResults_ItemActivated(QListWidgetItem* item);
  void treeView_CurrentChanged();
  void getButton_Click();
  void setButton_Click();
  void walkButton_Click();
  void watchButton_Click();
  void useButton_Click();
  void showAgentButton_Click();
  void stopButton_Click();
  void onlyAgentBox_Toggled(bool only);

 private:
  // The selected node's name as the main window's OID box takes it ("IF-MIB::ifInOctets"), its
  // dotted identifier where no module names it.
  QString nameOf(MibTree::NodeId id) const;
  // The details pane: the last action's words above the definition.
  void showDetails();
  void select(MibTree::NodeId id);
  // Why the selected node has no value to get or watch; empty where it has one.
  QString notAValue(MibTree::NodeId id, const QString& action) const;
  void setStatus(const QString& text);
  // Makes a change that lays the model out anew (marks, the filter) and selects the node shown
  // before again, as the same place: its details and a Get waiting on it stay.
  void keepingPlace(const std::function<void()>& change);

  std::shared_ptr<const MibIndex> names_;
  MibTreeModel* model_;
  std::vector<MibTree::NodeId> foundNodes_;  // the node of each row of the matches
  QString actionText_;  // what the last Get (or a refusal) came to, for the node shown
  // A Get asked: for which node (by identifier, which outlasts a tree made again), and whether a
  // watch waits for its first instance.
  std::optional<Arcs> gotFor_;
  bool getIsNext_ = false;
  // What the instance a column's Get finds is offered for, once it comes.
  enum class InstanceFor { None, Watch, Set };
  InstanceFor instanceFor_ = InstanceFor::None;
  void askInstanceFor(InstanceFor action);
  QPointer<QInputDialog> instanceDialog_;
  bool agentWalkRunning_ = false;
  std::size_t agentInstances_ = 0;
  std::size_t agentRequests_ = 0;
  QString walkedName_;
  QString walkingText_;  // the status a running agent walk is drawn with next
  QTimer progressTimer_;
  int keepingPlace_ = 0;  // the model is being laid out anew: what was shown stays
};

}  // namespace pellinor
