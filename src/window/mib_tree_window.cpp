/*
 * Lets the user find an object by text or in the tree, read its definition and ask for something
 * to be done with it. The window sends nothing to an agent itself: buttons emit signals, and
 * answers come back through showGot() and agentWalkProgress(). The buttons act on selectedNode(),
 * and actionText_, gotFor_ and instanceFor_ hold what is under way for that node until the
 * selection moves. Model resets move it too, so they run with keepingPlace_ raised, which keeps
 * that state. An agent walk lasts from showAgentButton_Click() to a batch with an end, unless
 * setNames() or forgetAgentMarks() cuts it short.
 */
#include "window/mib_tree_window.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>

#include "window/mib_tree_model.h"
#include "window/status_line.h"

namespace pellinor {
namespace {

// As many matches as a list is worth reading through; the note says how many there are in all.
constexpr std::size_t kMostListed = 200;
// How often a running agent walk's counts and status are drawn.
constexpr int kProgressEveryMs = 100;

QString fromView(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

MibTreeWindow::MibTreeWindow(std::shared_ptr<const MibIndex> names, QWidget* parent)
    : QWidget(parent, Qt::Window), names_(std::move(names)) {
  setWindowTitle(tr("MIB tree"));
  resize(900, 600);
  model_ = new MibTreeModel(names_, this);

  findBox = new QLineEdit(this);
  findBox->setAccessibleName(tr("Find"));
  findBox->setPlaceholderText(tr("Find a name, MODULE::name, a dotted OID or words of a description"));
  findBox->setClearButtonEnabled(true);
  const QString finding = tr("Finds objects by name (those that start with it first), MODULE::name, dotted OID, or "
                             "words of their descriptions. Enter chooses the best match; Down goes to the list.");
  findBox->setToolTip(finding);
  findBox->setAccessibleDescription(finding);
  findNote = new QLabel(this);
  findNote->setAccessibleName(tr("Find result"));
  findNote->setWordWrap(true);
  findResults = new QListWidget(this);
  findResults->setAccessibleName(tr("Matches"));
  findResults->setMaximumHeight(150);
  // Every row one line high, and the list always there: a keystroke then costs no layout of the
  // window, only the rows.
  findResults->setUniformItemSizes(true);

  treeView = new QTreeView(this);
  treeView->setAccessibleName(tr("MIB objects"));
  treeView->setModel(model_);
  treeView->setUniformRowHeights(true);  // the tree holds tens of thousands of nodes
  treeView->setSelectionMode(QAbstractItemView::SingleSelection);
  treeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Objects lie a dozen arcs deep: a narrow step, and a column wide enough for a name at that
  // depth, the view scrolling sideways where the window is narrower.
  treeView->setIndentation(14);
  treeView->header()->setStretchLastSection(true);
  treeView->header()->setSectionResizeMode(MibTreeModel::kObjectColumn, QHeaderView::Interactive);
  treeView->header()->resizeSection(MibTreeModel::kObjectColumn, 300);
  onlyAgentBox = new QCheckBox(tr("Only what the agent has"), this);
  onlyAgentBox->setAccessibleName(tr("Only what the agent has"));
  onlyAgentBox->setToolTip(tr("Hides the nodes that the agent returned nothing under, once it has been walked."));

  details = new QPlainTextEdit(this);
  details->setReadOnly(true);
  details->setAccessibleName(tr("Object details"));
  // Without this, Tab would stay in the text box and the keyboard could not reach the buttons
  // after it.
  details->setTabChangesFocus(true);
  details->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  QFont fixed(QStringLiteral("Monospace"));
  fixed.setStyleHint(QFont::TypeWriter);
  details->setFont(fixed);

  const auto button = [this](const QString& text, const QString& tip) {
    auto* made = new QPushButton(text, this);
    made->setAccessibleName(text);
    made->setToolTip(tip);
    made->setAccessibleDescription(tip);
    made->setAutoDefault(false);
    return made;
  };
  getButton = button(tr("Get"), tr("Asks the main window's agent for this object's value: .0 of a scalar, the first "
                                   "instance of a column."));
  walkButton = button(tr("Walk"), tr("Walks the main window's agent under this node, in a window of its own."));
  watchButton = button(tr("Watch"), tr("Watches this object at the main window's agent; for a column, the instance "
                                       "is asked for."));
  setButton = button(tr("Set…"), tr("Opens a window to set this object's value at the main window's agent: .0 of a "
                                     "scalar; for a column, the instance is asked for."));
  // The accessible name was taken from the button's text; this one leaves out the ellipsis.
  setButton->setAccessibleName(tr("Set"));
  useButton = button(tr("Use"), tr("Puts this object's name into the main window's OID box."));
  showAgentButton = button(tr("Show what the agent has"),
                           tr("Walks the main window's agent under the selected node (the whole tree when none is "
                              "selected) and marks each node with the instances found under it."));
  stopButton = button(tr("Stop"), tr("Stops walking the agent; what was found so far stays."));
  stopButton->setEnabled(false);
  statusLine = new QLabel(this);
  statusLine->setAccessibleName(tr("Tree status"));
  statusLine->setWordWrap(true);
  statusLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
  setStatus(tr("Select an object to read its definition; \"Show what the agent has\" walks the agent of the main "
               "window."));

  // The same actions from the tree's context menu (the menu key opens it too).
  const std::pair<QString, QPushButton*> actions[] = {{tr("Get"), getButton},
                                                      {tr("Walk"), walkButton},
                                                      {tr("Watch"), watchButton},
                                                      {tr("Set…"), setButton},
                                                      {tr("Use"), useButton},
                                                      {tr("Show what the agent has"), showAgentButton}};
  // Each action clicks its button, so menu and button share one path, and an action whose button
  // is disabled does nothing.
  for (const auto& [text, target] : actions) {
    auto* action = new QAction(text, treeView);
    treeView->addAction(action);
    connect(action, &QAction::triggered, target, &QPushButton::click);
  }
  treeView->setContextMenuPolicy(Qt::ActionsContextMenu);

  auto* left = new QWidget(this);
  auto* leftLayout = new QVBoxLayout(left);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  leftLayout->addWidget(findBox);
  leftLayout->addWidget(findNote);
  leftLayout->addWidget(findResults);
  leftLayout->addWidget(treeView, 1);
  leftLayout->addWidget(onlyAgentBox);
  auto* right = new QWidget(this);
  auto* rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  rightLayout->addWidget(details, 1);
  auto* actionRow = new QHBoxLayout;
  for (QPushButton* each : {getButton, walkButton, watchButton, setButton, useButton}) actionRow->addWidget(each);
  actionRow->addStretch(1);
  rightLayout->addLayout(actionRow);
  auto* agentRow = new QHBoxLayout;
  agentRow->addWidget(showAgentButton);
  agentRow->addWidget(stopButton);
  agentRow->addStretch(1);
  rightLayout->addLayout(agentRow);
  rightLayout->addWidget(statusLine);
  auto* splitter = new QSplitter(this);
  splitter->addWidget(left);
  splitter->addWidget(right);
  splitter->setSizes({420, 480});
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(splitter);

  // Each call continues from the control the previous one ended with; a new control has to be
  // spliced into this chain at its place.
  setTabOrder(findBox, findResults);
  setTabOrder(findResults, treeView);
  setTabOrder(treeView, onlyAgentBox);
  setTabOrder(onlyAgentBox, details);
  setTabOrder(details, getButton);
  setTabOrder(getButton, walkButton);
  setTabOrder(walkButton, watchButton);
  setTabOrder(watchButton, setButton);
  setTabOrder(setButton, useButton);
  setTabOrder(useButton, showAgentButton);
  setTabOrder(showAgentButton, stopButton);
  auto* findShortcut = new QShortcut(QKeySequence::Find, this);
  connect(findShortcut, &QShortcut::activated, this, [this] {
    findBox->setFocus();
    findBox->selectAll();
  });
  // The filter sees a key before the line edit does, which is how Down can leave the box for the
  // list.
  findBox->installEventFilter(this);

  // textEdited comes only from the user's typing, not from setText(), so code that fills the box
  // has to call the slot itself, as findText() does.
  connect(findBox, &QLineEdit::textEdited, this, &MibTreeWindow::findBox_TextEdited);
  connect(findBox, &QLineEdit::returnPressed, this, &MibTreeWindow::findBox_ReturnPressed);
  // Activation brings Enter in the list, and the click makes a single click enough. Where both
  // come for one item, select() just runs twice for the same node.
  connect(findResults, &QListWidget::itemActivated, this, &MibTreeWindow::findResults_ItemActivated);
  connect(findResults, &QListWidget::itemClicked, this, &MibTreeWindow::findResults_ItemActivated);
  // The selection model is made by setModel(), so this connection belongs to the current model and
  // setNames() has to make it again.
  connect(treeView->selectionModel(), &QItemSelectionModel::currentChanged, this, &MibTreeWindow::treeView_CurrentChanged);
  connect(getButton, &QPushButton::clicked, this, &MibTreeWindow::getButton_Click);
  connect(walkButton, &QPushButton::clicked, this, &MibTreeWindow::walkButton_Click);
  connect(watchButton, &QPushButton::clicked, this, &MibTreeWindow::watchButton_Click);
  connect(setButton, &QPushButton::clicked, this, &MibTreeWindow::setButton_Click);
  connect(useButton, &QPushButton::clicked, this, &MibTreeWindow::useButton_Click);
  connect(showAgentButton, &QPushButton::clicked, this, &MibTreeWindow::showAgentButton_Click);
  connect(stopButton, &QPushButton::clicked, this, &MibTreeWindow::stopButton_Click);
  connect(onlyAgentBox, &QCheckBox::toggled, this, &MibTreeWindow::onlyAgentBox_Toggled);
  progressTimer_.setSingleShot(true);
  progressTimer_.setInterval(kProgressEveryMs);
  // countInstance() tells the view of no change, so the visible rows are repainted here to show
  // the new counts. The timer may still be pending when setNames() or forgetAgentMarks() ends a
  // walk; the check then keeps the old walking text off the status line.
  connect(&progressTimer_, &QTimer::timeout, this, [this] {
    if (!agentWalkRunning_) return;
    treeView->viewport()->update();
    setStatus(walkingText_);
  });
  // The top arcs open, so that the tree does not start as one closed line.
  for (int row = 0; row < model_->rowCount(); ++row) treeView->expand(model_->index(row, 0));
  showDetails();
}

MibTreeWindow::~MibTreeWindow() = default;

// Node ids belong to one tree, so the selected place is carried over to the new one as an OID. A
// running walk is stopped without completing its marks, as they go away with the old model.
void MibTreeWindow::setNames(std::shared_ptr<const MibIndex> names) {
  if (agentWalkRunning_) emit agentWalkStopRequested();
  agentWalkRunning_ = false;
  stopButton->setEnabled(false);
  showAgentButton->setEnabled(true);
  const MibTree::NodeId shown = selectedNode();
  const std::optional<Arcs> shownOid = shown == MibTree::kRoot ? std::nullopt : std::optional(model_->tree().oid(shown));
  names_ = std::move(names);
  MibTreeModel* old = model_;
  model_ = new MibTreeModel(names_, this);
  treeView->setModel(model_);
  // Deleted only after the view has been given the new model.
  delete old;
  connect(treeView->selectionModel(), &QItemSelectionModel::currentChanged, this, &MibTreeWindow::treeView_CurrentChanged);
  for (int row = 0; row < model_->rowCount(); ++row) treeView->expand(model_->index(row, 0));
  // Held up so that neither the reset from unticking the box nor the new selection clears the
  // action text and the awaited Get. That Get is remembered by OID, so its answer can still be
  // matched in the new tree.
  ++keepingPlace_;
  onlyAgentBox->setChecked(false);
  if (shownOid) showObject(*shownOid);
  --keepingPlace_;
  // foundNodes_ still holds ids of the old tree, so the search is run again to replace them.
  if (!findBox->text().isEmpty()) findBox_TextEdited(findBox->text());
  // The selection handler was held off above, so the definition is drawn here.
  showDetails();
}

// Only Down is taken, and only when there are matches; returning true keeps it from the line edit.
// A current row is kept, so going back to the list resumes where it was left.
bool MibTreeWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == findBox && event->type() == QEvent::KeyPress && findResults->count() > 0) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Down) {
      findResults->setFocus();
      if (!findResults->currentItem()) findResults->setCurrentRow(0);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void MibTreeWindow::closeEvent(QCloseEvent* event) {
  // Ends the walk as the Stop button would, so what was found is still marked if the window is
  // shown again.
  if (agentWalkRunning_) stopButton_Click();
  QWidget::closeEvent(event);
}

// A row of identifiers that no module names counts as no selection, so callers have kRoot to test
// for and never kNone. Walk on such a row asks for a node to be selected, and "Show what the agent
// has" walks the whole tree.
MibTree::NodeId MibTreeWindow::selectedNode() const {
  const MibTree::NodeId id = model_->nodeAt(treeView->currentIndex());
  return id == MibTree::kNone ? MibTree::kRoot : id;
}

// Gives MODULE::name where a module defines an object at the node, such as IF-MIB::ifInOctets, and
// the dotted OID otherwise.
QString MibTreeWindow::nameOf(MibTree::NodeId id) const {
  const MibTree& tree = model_->tree();
  if (const MibObject* object = tree.object(id))
    return fromView(object->module) + QStringLiteral("::") + QString::fromStdString(object->descriptor);
  return QString::fromStdString(dottedText(tree.oid(id)));
}

void MibTreeWindow::select(MibTree::NodeId id) {
  if (id == MibTree::kRoot || id == MibTree::kNone) return;
  const MibTree& tree = model_->tree();
  // A node hidden as one the agent has nothing under is shown again when asked for by name.
  if (!model_->indexOf(id).isValid()) onlyAgentBox->setChecked(false);
  for (MibTree::NodeId up = tree.node(id).parent; up != MibTree::kRoot; up = tree.node(up).parent)
    treeView->expand(model_->indexOf(up));
  // Fetched only now because unticking the box above resets the model at once, which would make an
  // index taken earlier stale.
  const QModelIndex index = model_->indexOf(id);
  treeView->setCurrentIndex(index);
  treeView->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

void MibTreeWindow::showObject(const Arcs& oid) {
  const MibTree::NodeId id = model_->tree().nearest(oid);
  if (id == MibTree::kRoot) {
    findNote->setText(tr("No loaded MIB module defines %1 or any node above it.")
                          .arg(QString::fromStdString(dottedText(oid))));
    return;
  }
  select(id);
}

void MibTreeWindow::findText(const QString& text) {
  findBox->setText(text);
  findBox_TextEdited(text);
}

void MibTreeWindow::findBox_TextEdited(const QString& text) {
  const MibTree& tree = model_->tree();
  const MibTree::Found found = tree.find(text.toStdString(), kMostListed);
  QStringList lines;
  // Kept in step with the list: row n of findResults stands for foundNodes_[n], and
  // findResults_ItemActivated() relies on that.
  foundNodes_.clear();
  for (const MibTree::Match& match : found.matches) {
    const MibObject* object = tree.object(match.node);
    QString line = QString::fromStdString(tree.label(match.node));
    if (object) line += QStringLiteral("  ") + fromView(object->module);
    line += QStringLiteral(" — ") + (match.by == MibTree::Match::By::Description
                                        ? tr("in its description")
                                        : QString::fromStdString(dottedText(tree.oid(match.node))));
    lines << line;
    foundNodes_.push_back(match.node);
  }
  // In one go: the list is told of its new rows once, not once a row.
  findResults->clear();
  findResults->addItems(lines);
  // The search's own note goes before any count. Otherwise, with 1350 matches the text says that
  // 1350 match and the first 200 are listed; up to 200, the plain number is given.
  if (!found.note.empty()) findNote->setText(QString::fromStdString(found.note));
  else if (text.trimmed().isEmpty()) findNote->clear();
  else if (found.total > found.matches.size())
    findNote->setText(tr("%1 objects match; the first %2 are listed.").arg(found.total).arg(found.matches.size()));
  else findNote->setText(tr("%n object(s) match.", nullptr, static_cast<int>(found.total)));
  findNote->setAccessibleDescription(findNote->text());
}

// Row 0 is taken as the best match. With an empty list there is nothing to choose, so the search
// is run again to bring its note up to date.
void MibTreeWindow::findBox_ReturnPressed() {
  if (findResults->count() == 0) return findBox_TextEdited(findBox->text());
  findResults->setCurrentRow(0);
  findResults_ItemActivated(findResults->item(0));
}

void MibTreeWindow::findResults_ItemActivated(QListWidgetItem* item) {
  if (!item) return;
  const int row = findResults->row(item);
  if (row >= 0 && static_cast<std::size_t>(row) < foundNodes_.size()) select(foundNodes_[static_cast<std::size_t>(row)]);
}

// Drops everything tied to the node just left. After a Get on A, going to B and back to A leaves
// gotFor_ empty, so the late answer is ignored and opens no dialog.
void MibTreeWindow::treeView_CurrentChanged() {
  if (keepingPlace_) return;
  actionText_.clear();
  gotFor_.reset();
  instanceFor_ = InstanceFor::None;
  showDetails();
}

// Rebuilds the whole text from actionText_ and the selected node's definition, so whatever changes
// actionText_ has to call this for it to be seen.
void MibTreeWindow::showDetails() {
  const MibTree::NodeId id = selectedNode();
  QString text;
  if (!actionText_.isEmpty()) text = actionText_ + QStringLiteral("\n\n");
  if (id == MibTree::kRoot) text += tr("Select an object in the tree, or find one, to read its definition.");
  else text += QString::fromStdString(definitionText(model_->tree(), id));
  details->setPlainText(text);
  // Only what its MAX-ACCESS lets an agent write can be set from here; a walk's row can try anything.
  bool writable = false;
  // Nothing selected, a node without an object and an object without a definition all leave Set
  // disabled.
  if (const MibObject* object = id == MibTree::kRoot ? nullptr : model_->tree().object(id)) {
    if (const std::optional<MibDefinition> definition = model_->tree().names().definition(*object))
      writable = definition->access == "read-write" || definition->access == "read-create";
  }
  setButton->setEnabled(writable);
  // A control that is greyed says why.
  const QString setTip = writable ? tr("Opens a window to set this object's value at the main window's agent: .0 of a "
                                       "scalar; for a column, the instance is asked for.")
                                  : tr("Only an object whose MAX-ACCESS is read-write or read-create can be set from "
                                       "here; a walk's row can be set whatever its access.");
  setButton->setToolTip(setTip);
  setButton->setAccessibleDescription(setTip);
}

// Returns the message that explains why the action cannot go ahead, or an empty string when it
// can. Empty also means that the node has an object and that it is a scalar or a column, so
// callers then use object(id) without a null check.
QString MibTreeWindow::notAValue(MibTree::NodeId id, const QString& action) const {
  const MibObject* object = model_->tree().object(id);
  if (id == MibTree::kRoot) return tr("%1: nothing was sent: select an object first.").arg(action);
  if (!object)
    return tr("%1: nothing was sent: %2 is not an object type any loaded module defines, so it has no value.")
        .arg(action, nameOf(id));
  if (object->kind == MibKind::Scalar || object->kind == MibKind::Column) return {};
  return tr("%1: nothing was sent: %2 is a %3, not an object type with a value; choose a scalar or a column (or "
            "Walk it).")
      .arg(action, nameOf(id), fromView(MibTree::kindWords(object->kind)));
}

void MibTreeWindow::getButton_Click() {
  const MibTree::NodeId id = selectedNode();
  if (const QString why = notAValue(id, tr("Get")); !why.isEmpty()) {
    actionText_ = why;
    return showDetails();
  }
  const MibObject* object = model_->tree().object(id);
  // Noted before the request goes out, because a directly connected receiver could answer while
  // the signal is still being emitted, and showGot() drops an answer when gotFor_ is empty.
  gotFor_ = object->oid;
  getIsNext_ = object->kind == MibKind::Column;
  actionText_ = getIsNext_ ? tr("Get: asking the agent for the first instance of %1 (GetNext)…").arg(nameOf(id))
                           : tr("Get: asking the agent for %1.0…").arg(nameOf(id));
  showDetails();
  // A scalar is asked for by its one instance: sysUpTime becomes sysUpTime.0. A column goes out as
  // its own OID with GetNext, so ifInOctets, 1.3.6.1.2.1.2.2.1.10, is answered by its first
  // instance, such as the same OID followed by 1.
  Arcs oid = object->oid;
  if (!getIsNext_) oid.push_back(0);
  emit getRequested(oid, getIsNext_);
}

// Shows the answer to a Get and, when that Get was made for Watch or Set on a column, goes on to
// ask for the instance. An answer without an OID still has its value text shown; the dialog then
// offers no instance.
void MibTreeWindow::showGot(const QString& value, const QString& meaning, const std::optional<Arcs>& answered) {
  // Asked for another node than the one now shown: the answer is not about it.
  if (!gotFor_ || selectedNode() == MibTree::kRoot || model_->tree().oid(selectedNode()) != *gotFor_) return;
  const Arcs column = *gotFor_;
  const QString name = nameOf(selectedNode());
  QString text;
  std::optional<Arcs> instance;
  // GetNext runs past the end of a column that has no instances: asked after 1.3.6.1.2.1.2.2.1.10,
  // the agent may answer with something under 1.3.6.1.2.1.2.2.1.11. That value belongs to another
  // object, so only its name is told.
  if (getIsNext_ && answered && !isUnder(*answered, column)) {
    text = tr("Get: the agent has no instance of %1: the object after it is %2.")
               .arg(name, QString::fromStdString(model_->tree().names().nameOf(*answered)));
  } else {
    if (getIsNext_ && answered) instance = Arcs(answered->begin() + static_cast<std::ptrdiff_t>(column.size()), answered->end());
    text = tr("Get") + (answered ? QStringLiteral(" %1:\n").arg(QString::fromStdString(model_->tree().names().nameOf(*answered)))
                                 : QStringLiteral(":\n")) +
           value.trimmed();
    if (!meaning.isEmpty()) text += QStringLiteral("\n") + meaning;
  }
  actionText_ = text;
  showDetails();
  if (instanceFor_ == InstanceFor::None) return;
  const bool forSet = instanceFor_ == InstanceFor::Set;
  // Cleared before the dialog opens, so that a further answer for the same node does not open a
  // second one.
  instanceFor_ = InstanceFor::None;
  const QString action = forSet ? tr("set") : tr("watch");
  auto* dialog = new QInputDialog(this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle((forSet ? tr("Set %1") : tr("Watch %1")).arg(name));
  dialog->setLabelText(instance ? tr("The instance of %1 to %2 (the agent's first is offered):").arg(name, action)
                                : tr("The agent returned no instance of %1; type the instance to %2:").arg(name, action));
  dialog->setTextValue(instance ? QString::fromStdString(dottedText(*instance)) : QString());
  // open() returns at once and this runs later, so the name, the column and the purpose are kept
  // as copies.
  connect(dialog, &QInputDialog::textValueSelected, this, [this, name, forSet, column](const QString& typed) {
    QString suffix = typed.trimmed();
    while (suffix.startsWith(QLatin1Char('.'))) suffix.remove(0, 1);
    // Watch hands on the typed text after the name. Set needs an OID, so for it the text must
    // parse as arcs: 3 or .3 typed for a column gives the column's OID followed by 3, while
    // letters are refused with a message.
    if (!forSet) return emit watchRequested(suffix.isEmpty() ? name : name + QLatin1Char('.') + suffix);
    Arcs oid = column;
    Arcs below;
    if (!suffix.isEmpty() && !parseDottedArcs(suffix.toStdString(), below)) {
      actionText_ = tr("Set: \"%1\" is not an instance: type numbers separated by dots.").arg(suffix);
      return showDetails();
    }
    oid.insert(oid.end(), below.begin(), below.end());
    emit setRequested(oid);
  });
  instanceDialog_ = dialog;
  dialog->open();
}

void MibTreeWindow::walkButton_Click() {
  const MibTree::NodeId id = selectedNode();
  if (id == MibTree::kRoot) {
    actionText_ = tr("Walk: select a node to walk first.");
    return showDetails();
  }
  // A node of whatever kind can be walked, so unlike Get, Watch and Set there is no test for a
  // value here.
  emit walkRequested(nameOf(id));
}

void MibTreeWindow::watchButton_Click() {
  const MibTree::NodeId id = selectedNode();
  if (const QString why = notAValue(id, tr("Watch")); !why.isEmpty()) {
    actionText_ = why;
    return showDetails();
  }
  if (model_->tree().object(id)->kind == MibKind::Scalar) return emit watchRequested(nameOf(id) + QStringLiteral(".0"));
  // A column's instance is the user's to choose: the agent's first is found to offer it.
  askInstanceFor(InstanceFor::Watch);
}

// Finds the column's first instance through an ordinary Get and leaves the purpose in instanceFor_
// for showGot() to pick up. The purpose is set first because the answer could come before
// getButton_Click() returns.
void MibTreeWindow::askInstanceFor(InstanceFor action) {
  instanceFor_ = action;
  getButton_Click();
  // With gotFor_ empty no answer is awaited, and a purpose left standing would turn a later plain
  // Get into a Watch or Set.
  if (!gotFor_) instanceFor_ = InstanceFor::None;
}

void MibTreeWindow::setButton_Click() {
  const MibTree::NodeId id = selectedNode();
  if (const QString why = notAValue(id, tr("Set")); !why.isEmpty()) {
    actionText_ = why;
    return showDetails();
  }
  const MibObject* object = model_->tree().object(id);
  // A scalar has the one instance .0, so the request goes out at once without asking the agent
  // first.
  if (object->kind == MibKind::Scalar) {
    Arcs oid = object->oid;
    oid.push_back(0);
    return emit setRequested(oid);
  }
  askInstanceFor(InstanceFor::Set);
}

void MibTreeWindow::useButton_Click() {
  const MibTree::NodeId id = selectedNode();
  if (id == MibTree::kRoot) {
    actionText_ = tr("Use: select an object first.");
    return showDetails();
  }
  const MibObject* object = model_->tree().object(id);
  // A scalar's name is put with its one instance, ready for "Conn".
  emit useRequested(nameOf(id) + (object && object->kind == MibKind::Scalar ? QStringLiteral(".0") : QString()));
}

void MibTreeWindow::setStatus(const QString& text) { showStatus(statusLine, text); }

void MibTreeWindow::showAgentButton_Click() {
  if (agentWalkRunning_) return;
  const MibTree::NodeId root = selectedNode();
  // With nothing selected, the agent is asked from 1.3 while the marks start at the node for arc
  // 1, one level higher. A selected node serves as the start of both.
  const Arcs oid = root == MibTree::kRoot ? Arcs{1, 3} : model_->tree().oid(root);
  // The marks have to exist before the walk is requested, since each row that arrives is counted
  // straight into them.
  keepingPlace([&] { model_->startMarks(root == MibTree::kRoot ? model_->tree().nearest(Arcs{1}) : root); });
  agentWalkRunning_ = true;
  agentInstances_ = 0;
  agentRequests_ = 0;
  walkedName_ = root == MibTree::kRoot ? tr("the whole tree") : nameOf(root);
  stopButton->setEnabled(true);
  showAgentButton->setEnabled(false);
  setStatus(tr("Walking the agent under %1…").arg(walkedName_));
  // With the filter on, the chosen node has no count yet and is hidden by the reset; select() then
  // unticks the box to show it.
  if (root != MibTree::kRoot) select(root);
  // Emitted last: a receiver that reports progress at once finds the marks, the counters and
  // agentWalkRunning_ ready.
  emit agentWalkRequested(oid);
}

// Takes one batch of a walk; the batch with an end closes it. Batches that come after a stop are
// dropped, as their rows would be counted into marks already completed or cleared.
void MibTreeWindow::agentWalkProgress(WalkProgress&& progress) {
  if (!agentWalkRunning_) return;
  for (const VarBind& row : progress.rows) model_->countInstance(row.oid);
  agentInstances_ += progress.rows.size();
  // Rows are added up, but requestsSent is taken as a running total: batches reporting 10 and then
  // 25 give 25, not 35. The maximum also keeps the number from falling with the closing batch that
  // stopButton_Click() makes, which sets no total.
  agentRequests_ = std::max(agentRequests_, progress.requestsSent);
  const QString counts = tr("%n instance(s) found", nullptr, static_cast<int>(agentInstances_)) +
                         tr(", %n request(s) sent", nullptr, static_cast<int>(agentRequests_));
  if (!progress.end) {
    walkingText_ = tr("Walking the agent under %1: %2.").arg(walkedName_, counts) +
                   (progress.note.empty() ? QString() : QLatin1Char(' ') + QString::fromStdString(progress.note));
    // Shown a few times a second, not once an answer: the agent's next answer is not kept waiting.
    if (!progressTimer_.isActive()) progressTimer_.start();
    return;
  }
  // A drawing still pending would only repeat the walking text, and the final status takes its
  // place.
  progressTimer_.stop();
  agentWalkRunning_ = false;
  stopButton->setEnabled(false);
  showAgentButton->setEnabled(true);
  // Completing the marks adds the unknown rows through a model reset, hence the care for the
  // selection.
  keepingPlace([this] { model_->marksComplete(); });
  switch (*progress.end) {
    case Walk::End::Done:
      return setStatus(tr("Done: %1 under %2.").arg(counts, walkedName_));
    case Walk::End::Stopped:
      return setStatus(tr("Stopped: %1 under %2; what was found so far is marked.").arg(counts, walkedName_));
    case Walk::End::Ended:
      return setStatus(tr("Ended: %1. %2 under %3; what was found so far is marked.")
                           .arg(reasonClause(QString::fromStdString(progress.note), tr("by the agent")), counts, walkedName_));
  }
}

void MibTreeWindow::stopButton_Click() {
  if (!agentWalkRunning_) return;
  emit agentWalkStopRequested();
  // At once, whether or not whoever runs the walk says so in turn.
  WalkProgress stopped;
  stopped.end = Walk::End::Stopped;
  // Sends the stop through the same path as an end from outside. If the receiver has already
  // reported the end during the signal, agentWalkRunning_ is false and this batch is ignored.
  agentWalkProgress(std::move(stopped));
}

// Drops the counts along with a walk in progress. It does not go through agentWalkProgress(),
// which would complete marks that are about to be cleared. Without a walk or marks there is
// nothing to tell, and the status line keeps its text.
void MibTreeWindow::forgetAgentMarks(const QString& why) {
  if (agentWalkRunning_) {
    emit agentWalkStopRequested();
    agentWalkRunning_ = false;
    stopButton->setEnabled(false);
    showAgentButton->setEnabled(true);
  } else if (!model_->marked()) {
    return;
  }
  keepingPlace([this] { model_->clearMarks(); });
  setStatus(tr("Ended: %1; the marks were cleared.").arg(reasonClause(why, tr("the agent or its settings changed"))));
}

void MibTreeWindow::onlyAgentBox_Toggled(bool only) {
  keepingPlace([&] { model_->setOnlyWhatTheAgentHas(only); });
  // The reset closed every branch; select() has reopened only the path to the chosen node, so the
  // top rows are opened again.
  for (int row = 0; row < model_->rowCount(); ++row) treeView->expand(model_->index(row, 0));
}

// Runs a change that resets the model and then selects the same node again. The node id can be
// reused because the tree itself stays the same, which is not so in setNames().
void MibTreeWindow::keepingPlace(const std::function<void()>& change) {
  const MibTree::NodeId shown = selectedNode();
  // A counter and not a flag, because calls nest: setNames() raises it and then unticks the box,
  // whose handler comes through here. A flag would be cleared by the inner call while the outer
  // one still needs it.
  ++keepingPlace_;
  change();
  // Selected again where it still shows; a Get on it still waits for its answer.
  if (model_->indexOf(shown).isValid()) select(shown);
  // Lowered before the check below, since treeView_CurrentChanged() does nothing while the counter
  // is above zero.
  --keepingPlace_;
  // Hidden now (only what the agent has): what was shown of it goes.
  if (selectedNode() != shown) treeView_CurrentChanged();
}

}  // namespace pellinor
