/*
 * Shows one watch as a chart over a table, with a status line and controls below. Reports such as
 * polled(), gap() and finish() come in as calls; they record what happened, refresh the chart and
 * table where samples changed, and end in refreshStatus(), which rebuilds the whole status text
 * from the recorded fields. What the user does goes out as the signals intervalChanged,
 * pauseChanged and closing. The store is borrowed, so it must stay valid until setStore() replaces
 * it or the destructor lets go of it.
 */
#include "window/watch_window.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSpinBox>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

#include "text/csv.h"
#include "window/csv_file.h"
#include "window/status_line.h"
#include "window/watch_chart.h"

namespace pellinor {

WatchWindow::WatchWindow(std::shared_ptr<const MibIndex> names, QString watchedName, QString agentText,
                         std::vector<WatchedObject> objects, QWidget* parent)
    : QWidget(parent, Qt::Window),
      names_(std::move(names)),
      watchedName_(std::move(watchedName)),
      agentText_(std::move(agentText)) {
  setWindowTitle(tr("Watch of %1 at %2").arg(watchedName_, agentText_));
  resize(820, 560);

  // The widgets and the model are children of this window, so Qt deletes them after the
  // destructor's body has run.
  chart_ = new WatchChart(this);
  chart_->setAccessibleName(tr("Chart"));
  chart_->setEmptyText(tr("No samples yet."));
  model_ = new WatchSamplesModel(names_, std::move(objects), this);
  table_ = new QTableView(this);
  table_->setAccessibleName(tr("Samples"));
  table_->setModel(model_);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setWordWrap(false);
  // Tab then leaves the table for the interval box, as the tab order set below expects, instead of
  // stepping through cells.
  table_->setTabKeyNavigation(false);
  table_->verticalHeader()->hide();
  // Fixed rows of one height spare the view from measuring contents as samples arrive.
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->setColumnWidth(0, 150);
  for (int column = 1; column < model_->columnCount(); ++column) table_->setColumnWidth(column, 170);

  auto* intervalCaption = new QLabel(tr("&Interval:"), this);
  interval_ = new QSpinBox(this);
  interval_->setAccessibleName(tr("Interval"));
  interval_->setAccessibleDescription(tr("Seconds between polls, 1 to 3600; a change takes effect at the next poll."));
  interval_->setToolTip(interval_->accessibleDescription());
  interval_->setRange(kShortestInterval, kLongestInterval);
  // Set before the signal is connected, so the default is not announced as a change; the runner
  // reads it through intervalSeconds().
  interval_->setValue(kDefaultInterval);
  interval_->setSuffix(tr(" s"));
  intervalCaption->setBuddy(interval_);
  pause_ = new QPushButton(tr("Pause"), this);
  pause_->setAccessibleName(tr("Pause"));
  pause_->setToolTip(tr("Stops sending until Resume; the samples so far stay."));
  save_ = new QPushButton(tr("Save as CSV"), this);
  save_->setAccessibleName(tr("Save as CSV"));
  save_->setToolTip(tr("Writes every answered sample to a CSV file (Ctrl+S)."));
  for (QPushButton* button : {pause_, save_}) button->setAutoDefault(false);

  status_ = new QLabel(this);
  status_->setAccessibleName(tr("Watch status"));
  status_->setWordWrap(true);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // An ignored width hint keeps a long status text from widening the window; the text wraps
  // instead.
  status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

  auto* splitter = new QSplitter(Qt::Vertical, this);
  splitter->addWidget(chart_);
  splitter->addWidget(table_);
  splitter->setStretchFactor(0, 3);
  splitter->setStretchFactor(1, 2);
  auto* controls = new QHBoxLayout;
  controls->addWidget(status_, 1);
  controls->addWidget(intervalCaption);
  controls->addWidget(interval_);
  controls->addWidget(pause_);
  controls->addWidget(save_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(splitter, 1);
  layout->addLayout(controls);
  setTabOrder(chart_, table_);
  setTabOrder(table_, interval_);
  setTabOrder(interval_, pause_);
  setTabOrder(pause_, save_);

  connect(interval_, &QSpinBox::valueChanged, this, [this](int seconds) {
    emit intervalChanged(seconds);
    refreshStatus();
  });
  connect(pause_, &QPushButton::clicked, this, &WatchWindow::pauseClicked);
  connect(save_, &QPushButton::clicked, this, &WatchWindow::saveAsCsv);
  auto* saveKey = new QShortcut(QKeySequence::Save, this);
  connect(saveKey, &QShortcut::activated, this, &WatchWindow::saveAsCsv);

  // Set here so that saving works without further setup; setFileNameAsker() can replace it later.
  askFileName_ = standardFileNameAsker();
  refreshStatus();
}

WatchWindow::~WatchWindow() {
  // Whoever runs the watch may go after the window's own widgets: none of them reads its store then.
  chart_->setSource(nullptr);
  // A null store resets the model to no rows, so the table has nothing left to ask for while it is
  // being destroyed.
  model_->setStore(nullptr);
}

// Null is accepted and empties the views. The recorded state and last answer time are not reset by
// a new store.
void WatchWindow::setStore(const SampleStore* store) {
  store_ = store;
  model_->setStore(store);
  chart_->setSource(store);
  refreshStatus();
}

int WatchWindow::intervalSeconds() const { return interval_->value(); }

void WatchWindow::samplesChanged() {
  // The newest row stays in sight unless the user has scrolled up to read older ones.
  QScrollBar* bar = table_->verticalScrollBar();
  // Must be read before refresh(), because added rows raise the maximum. A bar at 40 of 40 could
  // stand at 40 of 41 afterwards and look as if the user had scrolled up. An empty table counts as
  // being at the bottom.
  const bool atBottom = bar->value() >= bar->maximum();
  model_->refresh();
  if (atBottom) table_->scrollToBottom();
  chart_->sourceChanged();
}

void WatchWindow::polled() {
  if (!store_) return;
  state_ = State::Answered;
  // Keeps the earlier time if the store holds no polls, since there is no newest one to read.
  if (store_->pollCount() > 0) lastAnswerMs_ = store_->pollWallMs(store_->pollCount() - 1);
  samplesChanged();
  refreshStatus();
}

// Leaves lastAnswerMs_ alone, so the status can name both the missed poll and the last answer
// before it.
void WatchWindow::gap(std::int64_t sentWallMs) {
  state_ = State::Gap;
  stateSinceMs_ = sentWallMs;
  samplesChanged();
  refreshStatus();
}

// Adds no sample, so only the status line is renewed.
void WatchWindow::waiting(std::int64_t sinceWallMs) {
  state_ = State::Waiting;
  stateSinceMs_ = sinceWallMs;
  refreshStatus();
}

void WatchWindow::lineStopped(std::size_t line, QString why) {
  const auto& objects = model_->objects();
  // `line` indexes the objects given to the constructor; an index beyond them gets a general name
  // instead of reading past the end.
  const QString name = line < objects.size() ? QString::fromStdString(objects[line].name) : tr("An object");
  stoppedLines_ << tr("%1 is no longer asked: %2").arg(name, sentence(why));
  refreshStatus();
}

void WatchWindow::lineSpeedKnown() { chart_->sourceChanged(); }

void WatchWindow::finish(QString why) {
  // The first reason stands. A later call, for instance from closing the window, returns before it
  // can overwrite it.
  if (ended_) return;
  ended_ = true;
  endReason_ = std::move(why);
  pause_->setEnabled(false);
  interval_->setEnabled(false);
  // Brings in samples stored since the last refresh, so the table and chart end complete. Saving
  // stays enabled.
  if (store_) samplesChanged();
  refreshStatus();
}

void WatchWindow::pauseClicked() {
  if (ended_) return;
  paused_ = !paused_;
  // Also written on resuming, but refreshStatus() reads it only while paused_ is true.
  pausedAtMs_ = QDateTime::currentMSecsSinceEpoch();
  pause_->setText(paused_ ? tr("Resume") : tr("Pause"));
  pause_->setAccessibleName(pause_->text());
  pause_->setToolTip(paused_ ? tr("Sends again from now on.") : tr("Stops sending until Resume; the samples so far stay."));
  // Emitted after paused_ has changed, so a slot that calls paused() sees the new value.
  emit pauseChanged(paused_);
  refreshStatus();
}

void WatchWindow::closeEvent(QCloseEvent* event) {
  if (!ended_) {
    // Comes before finish() so that the runner stops its driver and drops its endpoint first. A
    // watch that has already ended skips both, so a second close does not emit the signal again.
    emit closing();
    finish(tr("the window was closed"));
  }
  QWidget::closeEvent(event);
}

QString WatchWindow::clockText(std::int64_t wallMs) const {
  const QDateTime at = QDateTime::fromMSecsSinceEpoch(wallMs);
  // The date only where it is not today's.
  return at.date() == QDate::currentDate() ? at.toString(QStringLiteral("HH:mm:ss"))
                                           : at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

void WatchWindow::refreshStatus() {
  const QString lastAnswer =
      lastAnswerMs_ ? tr("last answer at %1").arg(clockText(lastAnswerMs_)) : tr("no answer yet");
  QString text;
  // An ended watch outranks a paused one, and both outrank state_. A late gap() therefore changes
  // the recorded state but not the main sentence shown. After a resume the last recorded state
  // shows again until the next report.
  if (ended_) {
    text = tr("Ended: %1; %2.").arg(reasonClause(endReason_, tr("nothing more is sent")), lastAnswer);
  } else if (paused_) {
    text = tr("Paused at %1: nothing is sent until Resume; %2.").arg(clockText(pausedAtMs_), lastAnswer);
  } else {
    switch (state_) {
      case State::Starting:
        text = tr("Asking %1 every %2 s; no answer yet.").arg(agentText_).arg(intervalSeconds());
        break;
      case State::Answered:
        text = tr("Last answer at %1; asking every %2 s.").arg(clockText(lastAnswerMs_)).arg(intervalSeconds());
        break;
      case State::Gap:
        text = tr("No answer to the poll of %1: a gap in the chart; %2.").arg(clockText(stateSinceMs_), lastAnswer);
        break;
      case State::Waiting:
        text = tr("Waiting on a slow agent since %1: the next poll goes once it answers or the wait ends; %2.")
                   .arg(clockText(stateSinceMs_), lastAnswer);
        break;
    }
  }
  // Works on a copy, because the notes added below are made anew at each call and would otherwise
  // pile up in stoppedLines_.
  QStringList notes = stoppedLines_;
  // Row 0 is the oldest poll still held, so the count is checked before its time is read.
  if (store_ && store_->droppedPolls() > 0 && store_->pollCount() > 0)
    notes << tr("Older samples were let go: the chart holds data from %1.").arg(clockText(store_->pollWallMs(0)));
  notes << saveNote_;
  showStatus(status_, text, notes);
}

bool WatchWindow::saveAsCsv() {
  const CsvSave save =
      saveCsvAs(this, askFileName_, watchedName_, agentText_, [this](const QString& path) { return writeCsv(path); });
  // No path means no file was chosen: an earlier save note stays as it was, and false is returned.
  if (save.path.isEmpty()) return false;
  // Set after success and failure alike, so the status line tells how the latest attempt went.
  saveNote_ = csvSaveNote(save, QString(), tr("samples"));
  refreshStatus();
  return save.problem.isEmpty();
}

QString WatchWindow::writeCsv(const QString& path) const {
  std::string headings;
  appendCsvRow(headings, WatchSamplesModel::kCsvHeadings);
  return writeCsvFile(path, headings, store_ ? store_->pollCount() : 0, [this](std::size_t row, std::string& out) {
    // One poll may add several lines, one for each answered object, or none at all for a gap, so
    // the file's line count differs from the poll count.
    for (const auto& fields : model_->csvRows(row)) appendCsvRow(out, fields);
  });
}

}  // namespace pellinor
