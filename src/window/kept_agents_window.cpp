/*
 * Asks under what name to keep an agent, and lists the kept ones to be chosen, renamed or
 * forgotten. The dialog is primed by ask() and closes with Keep only once accept() finds nothing
 * to object to. The list holds no data of its own: it is rebuilt from the keeper at each change,
 * and its rows carry ids by which every action names its agent. Replacing and forgetting both take
 * a second press, remembered in a member that other input resets.
 */
#include "window/kept_agents_window.h"

#include <QHeaderView>
#include <QPointer>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <QHBoxLayout>

#include "ber/ber_tags.h"

namespace pellinor {

KeepAgentDialog::KeepAgentDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(tr("Keep this agent"));
  auto* caption = new QLabel(tr("Name"), this);
  nameBox = new QLineEdit(this);
  nameBox->setAccessibleName(tr("Name"));
  caption->setBuddy(nameBox);
  whatLine = new QLabel(this);
  whatLine->setWordWrap(true);
  // Neither line has an accessible name of its own: a screen reader reads the text itself.
  problemLine = new QLabel(this);
  problemLine->setWordWrap(true);
  problemLine->hide();
  // textEdited comes only from the user's typing, not from setText(), so ask() has to hide the
  // line itself.
  connect(nameBox, &QLineEdit::textEdited, problemLine, &QWidget::hide);
  buttons = new QDialogButtonBox(this);
  buttons->addButton(tr("Keep"), QDialogButtonBox::AcceptRole);
  buttons->addButton(QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, &KeepAgentDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &KeepAgentDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(caption);
  layout->addWidget(nameBox);
  layout->addWidget(whatLine);
  layout->addWidget(problemLine);
  layout->addWidget(buttons);
  setMinimumWidth(380);
}

// Primes the dialog for one agent but does not show it. Clearing confirmed_ matters where the
// dialog is used again: a replacement confirmed for an earlier agent must not count for this one.
void KeepAgentDialog::ask(const QString& address, const QString& whatIsKept, std::function<QString(const QString&)> clash) {
  clash_ = std::move(clash);
  confirmed_.clear();
  nameBox->setText(address);
  nameBox->selectAll();
  whatLine->setText(whatIsKept);
  problemLine->hide();
  nameBox->setFocus();
}

// Keep arrives here, and the dialog stays open as long as a problem is found. The limit counts
// UTF-8 octets, not characters: 100 letters "é" make 200 and pass, 101 make 202 and are refused.
void KeepAgentDialog::accept() {
  const QString typed = name();
  QString problem;
  if (typed.isEmpty()) problem = tr("Type a name for the agent.");
  else if (typed.toUtf8().size() > 200) problem = tr("A name is at most 200 octets long.");
  // Runs even after a refusal above, and its message then replaces that one. name() has trimmed
  // the ends, so a tab is met here only inside the name.
  for (const QChar c : typed)
    if (c.category() == QChar::Other_Control) problem = tr("A name cannot hold control characters.");
  // Another agent of that name is replaced only when Keep is pressed again for that same name.
  if (problem.isEmpty() && clash_ && typed != confirmed_) {
    // An empty answer means the name is free. Only the last name warned about is remembered: after
    // warnings for "a" and then "b", going back to "a" warns again.
    if (const QString other = clash_(typed); !other.isEmpty()) {
      problem = tr("An agent is already kept as \"%1\" (%2). Press Keep again to replace it, or type another name.")
                    .arg(typed, other);
      confirmed_ = typed;
    }
  }
  if (!problem.isEmpty()) {
    problemLine->setText(problem);
    problemLine->show();
    adjustSize();
    nameBox->setFocus();
    return;
  }
  QDialog::accept();
}

// Keeps a reference to the keeper, which must therefore outlive the window.
KeptAgentsWindow::KeptAgentsWindow(AgentKeeper& keeper, QWidget* parent) : QDialog(parent), keeper_(keeper) {
  setWindowTitle(tr("Kept agents"));
  list = new QTreeWidget(this);
  list->setAccessibleName(tr("Kept agents"));
  list->setHeaderLabels({tr("Name"), tr("Address"), tr("Version"), tr("User")});
  list->setRootIsDecorated(false);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->header()->setStretchLastSection(true);
  auto* caption = new QLabel(tr("New name"), this);
  nameBox = new QLineEdit(this);
  nameBox->setAccessibleName(tr("New name"));
  caption->setBuddy(nameBox);
  renameButton = new QPushButton(tr("Rename"), this);
  renameButton->setAccessibleDescription(tr("Gives the chosen agent the name typed in New name."));
  chooseButton = new QPushButton(tr("Choose"), this);
  chooseButton->setToolTip(tr("Fills the main window with this agent's settings, ready to press Conn"));
  chooseButton->setAccessibleDescription(chooseButton->toolTip());
  forgetButton = new QPushButton(tr("Forget this agent"), this);
  forgetButton->setAccessibleDescription(
      tr("Removes the chosen agent's line from the kept agents' file and its secrets from the desktop keyring; asks "
         "once more first."));
  closeButton = new QPushButton(tr("Close"), this);
  // Enter belongs to the box or the row it is pressed in: no button is the default.
  for (QPushButton* button : {renameButton, chooseButton, forgetButton, closeButton}) button->setAutoDefault(false);
  statusLine = new QLabel(this);
  statusLine->setWordWrap(true);
  statusLine->setAccessibleName(tr("Kept agents status"));
  statusLine->setTextInteractionFlags(Qt::TextSelectableByMouse);

  auto* renameRow = new QHBoxLayout;
  renameRow->addWidget(caption);
  renameRow->addWidget(nameBox, 1);
  renameRow->addWidget(renameButton);
  auto* buttonRow = new QHBoxLayout;
  buttonRow->addWidget(chooseButton);
  buttonRow->addWidget(forgetButton);
  buttonRow->addStretch(1);
  buttonRow->addWidget(closeButton);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list, 1);
  layout->addLayout(renameRow);
  layout->addLayout(buttonRow);
  layout->addWidget(statusLine);
  resize(620, 320);

  connect(&keeper_, &AgentKeeper::changed, this, &KeptAgentsWindow::keeper_Changed);
  connect(list, &QTreeWidget::itemSelectionChanged, this, &KeptAgentsWindow::list_SelectionChanged);
  // Activating a row, by Enter or the platform's click, does the same as Choose.
  connect(list, &QTreeWidget::itemActivated, this, &KeptAgentsWindow::chooseButton_Click);
  connect(renameButton, &QPushButton::clicked, this, &KeptAgentsWindow::renameButton_Click);
  connect(nameBox, &QLineEdit::returnPressed, this, &KeptAgentsWindow::renameButton_Click);
  connect(forgetButton, &QPushButton::clicked, this, &KeptAgentsWindow::forgetButton_Click);
  connect(chooseButton, &QPushButton::clicked, this, &KeptAgentsWindow::chooseButton_Click);
  connect(closeButton, &QPushButton::clicked, this, &QDialog::close);
  // The signal tells only of later changes, so the first fill is made by hand.
  keeper_Changed();
}

// Rebuilds every row. The selection is noted by id beforehand, because clear() destroys the items,
// and is put back on the row with that id even if its name or place has changed.
void KeptAgentsWindow::keeper_Changed() {
  const std::string selected = selectedId();
  list->clear();
  for (const KeptAgent& agent : keeper_.agents()) {
    auto* item = new QTreeWidgetItem(list, {QString::fromStdString(agent.name), QString::fromStdString(agent.address),
                                            QString::fromStdString(versionName(agent.version)),
                                            QString::fromStdString(agent.user)});
    item->setData(0, Qt::UserRole, QString::fromStdString(agent.id));
    if (agent.id == selected) list->setCurrentItem(item);
  }
  // The first row stands in when nothing was selected or the selected agent is gone.
  if (!list->currentItem() && list->topLevelItemCount() > 0) list->setCurrentItem(list->topLevelItem(0));
  for (int column = 0; column < list->columnCount(); ++column) list->resizeColumnToContents(column);
  // With agents listed and no problems, the status line is left alone, so the result of a rename
  // or forget stays readable.
  if (list->topLevelItemCount() == 0)
    say(tr("No agent is kept. Keep one from the IP Address box's context menu once it has answered."));
  else if (const QString problems = keeper_.problems(); !problems.isEmpty())
    say(problems);
  // Called directly because an empty list may bring no selection signal, and the buttons must
  // still be disabled.
  list_SelectionChanged();
}

// Empty when no row is current, which callers take as nothing to act on.
std::string KeptAgentsWindow::selectedId() const {
  const QTreeWidgetItem* item = list->currentItem();
  return item ? item->data(0, Qt::UserRole).toString().toStdString() : std::string();
}

void KeptAgentsWindow::list_SelectionChanged() {
  const std::string id = selectedId();
  const bool any = !id.empty();
  renameButton->setEnabled(any);
  forgetButton->setEnabled(any);
  chooseButton->setEnabled(any);
  // A name being typed stays while the list is only redrawn.
  if (any && id != shownId_) nameBox->setText(list->currentItem()->text(0));
  shownId_ = id;
  // Any change of selection or redraw withdraws a first press of Forget, so the second must follow
  // for the same agent.
  forgetAsked_.clear();
}

// The accessible name is fixed, so the text is repeated as the description for screen readers.
void KeptAgentsWindow::say(const QString& text) {
  statusLine->setText(text);
  statusLine->setAccessibleDescription(text);
}

void KeptAgentsWindow::renameButton_Click() {
  const std::string id = selectedId();
  if (id.empty()) return;
  // The answer may come after the window is gone; the guarded pointer is then null and the answer
  // is dropped.
  QPointer<KeptAgentsWindow> self(this);
  keeper_.rename(id, nameBox->text(), [self](const QString& said) {
    if (self) self->say(said);
  });
}

// The first press only records the id and asks; a second for the same id goes on to the keeper.
void KeptAgentsWindow::forgetButton_Click() {
  const std::string id = selectedId();
  if (id.empty()) return;
  if (forgetAsked_ != id) {
    forgetAsked_ = id;
    return say(tr("Press Forget this agent again to forget \"%1\": its line in the kept agents' file and its secrets "
                  "in the desktop keyring go.")
                   .arg(list->currentItem()->text(0)));
  }
  forgetAsked_.clear();
  QPointer<KeptAgentsWindow> self(this);
  keeper_.forget(id, [self](const QString& said) {
    if (self) self->say(said);
  });
}

// The id is a copy, so it stays valid even if a receiver of the signal causes the list to be
// redrawn.
void KeptAgentsWindow::chooseButton_Click() {
  const std::string id = selectedId();
  if (id.empty()) return;
  emit chosen(id);
  close();
}

}  // namespace pellinor
