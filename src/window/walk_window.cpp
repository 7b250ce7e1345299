#include "window/walk_window.h"

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTabWidget>
#include <QTableView>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>
#include <string_view>

#include "text/csv.h"
#include "watch/watch_engine.h"
#include "window/csv_file.h"
#include "window/status_line.h"
#include "window/walk_model.h"

namespace pellinor {
namespace {

constexpr int kStatusEveryMs = 250;
// New rows are shown ten times a second: often enough to watch them come, rarely enough that
// repainting the list costs the walk nothing.
constexpr int kRowsEveryMs = 100;
constexpr int kTableEveryMs = 1000;
// The table's columns are sized to their headings and first rows' texts: Qt's own sizing to
// contents took over a tenth of a second for a table of 4,500 rows, and would hold the window up.
constexpr int kRowsMeasured = 40;
constexpr int kWidestColumn = 320;

QString countText(std::size_t count, const char* one, const char* many) {
  return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
}

QString durationText(qint64 ms) {
  if (ms < 60000) return QStringLiteral("%1 s").arg(static_cast<double>(ms) / 1000.0, 0, 'f', 1);
  const qint64 seconds = ms / 1000;
  return QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60);
}

QTableView* newListView(QWidget* parent, const QString& name) {
  auto* view = new QTableView(parent);
  view->setAccessibleName(name);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setWordWrap(false);
  view->setTabKeyNavigation(false);  // Tab leaves the list for the buttons
  // Every row the same height, and columns sized once: nothing that would have the view measure
  // rows as they arrive.
  view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Row numbers would widen the header, and have the view laid out again, at each new digit.
  view->verticalHeader()->hide();
  view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
  view->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  view->horizontalHeader()->setStretchLastSection(true);
  return view;
}

}  // namespace

WalkWindow::WalkWindow(std::shared_ptr<const MibIndex> names, QString walkedName, QString agentText, Arcs walkedRoot,
                       QWidget* parent)
    : QWidget(parent, Qt::Window),
      names_(std::move(names)),
      walkedName_(std::move(walkedName)),
      agentText_(std::move(agentText)),
      walkedRoot_(std::move(walkedRoot)) {
  elapsed_.start();
  setWindowTitle(tr("Walk of %1 at %2").arg(walkedName_, agentText_));
  resize(900, 520);

  // The index sorts itself on first use; done here, the table's worker thread only ever reads it.
  const MibIndex::Place walked = names_->locate(walkedRoot_);

  listModel_ = new WalkListModel(names_, this);
  tabs_ = new QTabWidget(this);
  tabs_->setAccessibleName(tr("Walk views"));
  listView_ = newListView(tabs_, tr("Objects found"));
  listView_->setModel(listModel_);
  const int widths[] = {220, 200, 120, 180};
  for (int column = 0; column < 4; ++column) listView_->setColumnWidth(column, widths[column]);
  tabs_->addTab(listView_, tr("Objects"));
  // The selected row's object, with its definition, in the MIB tree; from the list's context menu
  // (the menu key opens it too).
  auto* showInTree = new QAction(tr("Show in MIB tree"), listView_);
  listView_->addAction(showInTree);
  listView_->setContextMenuPolicy(Qt::ActionsContextMenu);
  connect(showInTree, &QAction::triggered, this, [this] {
    const QModelIndex current = listView_->currentIndex();
    if (!current.isValid()) return;
    listModel_->showArrived();
    emit showInTreeRequested(listModel_->rows().at(static_cast<std::size_t>(current.row())).oid);
  });
  // The selected row's object set at the walk's agent, in a window of its own.
  auto* setRow = new QAction(tr("Set…"), listView_);
  listView_->addAction(setRow);
  connect(setRow, &QAction::triggered, this, [this] {
    const QModelIndex current = listView_->currentIndex();
    if (!current.isValid()) return;
    listModel_->showArrived();
    emit setRequested(listModel_->rows().at(static_cast<std::size_t>(current.row())).oid);
  });

  const bool inTable = walked.object && (walked.object->kind == MibKind::Table || walked.object->kind == MibKind::Row ||
                                         walked.object->kind == MibKind::Column);
  if (inTable) {
    auto* page = new QWidget(tabs_);
    page->setAccessibleName(tr("Table"));
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    tableNote_ = new QLabel(tr("The table is laid out when its tab is shown and when the walk ends."), page);
    tableNote_->setWordWrap(true);
    tableModel_ = new WalkTableModel(this);
    tableView_ = newListView(page, tr("Table"));
    tableView_->setModel(tableModel_);
    pageLayout->addWidget(tableNote_);
    pageLayout->addWidget(tableView_, 1);
    tabs_->addTab(page, tr("Table"));
    connect(tabs_, &QTabWidget::currentChanged, this, &WalkWindow::layOutTable);
    tableTimer_.setSingleShot(true);
    tableTimer_.setInterval(kTableEveryMs);
    connect(&tableTimer_, &QTimer::timeout, this, &WalkWindow::layOutTable);
  }

  status_ = new QLabel(this);
  status_->setAccessibleName(tr("Walk status"));
  status_->setWordWrap(false);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // A longer text must not widen the window or have it laid out again.
  status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  stop_ = new QPushButton(tr("Stop"), this);
  stop_->setAccessibleName(tr("Stop"));
  stop_->setToolTip(tr("Ends the walk now; the objects found so far stay."));
  save_ = new QPushButton(tr("Save as CSV"), this);
  save_->setAccessibleName(tr("Save as CSV"));
  save_->setToolTip(tr("Writes every object found to a CSV file (Ctrl+S)."));
  watch_ = new QPushButton(tr("Watch"), this);
  watch_->setAccessibleName(tr("Watch"));
  watch_->setToolTip(tr("Watches the selected rows (up to %1) in a window of its own: asks for them every few seconds "
                        "and charts their values, or a counter's rate.")
                         .arg(WatchEngine::kMostObjects));
  for (QPushButton* button : {stop_, save_, watch_}) button->setAutoDefault(false);

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(status_, 1);
  bottom->addWidget(stop_);
  bottom->addWidget(save_);
  bottom->addWidget(watch_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs_, 1);
  layout->addLayout(bottom);
  setTabOrder(tabs_, listView_);
  setTabOrder(listView_, stop_);
  setTabOrder(stop_, save_);
  setTabOrder(save_, watch_);

  connect(stop_, &QPushButton::clicked, this, &WalkWindow::stopClicked);
  connect(save_, &QPushButton::clicked, this, &WalkWindow::saveAsCsv);
  connect(watch_, &QPushButton::clicked, this, &WalkWindow::watchClicked);
  auto* saveKey = new QShortcut(QKeySequence::Save, this);
  connect(saveKey, &QShortcut::activated, this, &WalkWindow::saveAsCsv);
  // Ctrl+C in a view would copy its current cell only: the rows are meant.
  listView_->installEventFilter(this);
  if (tableView_) tableView_->installEventFilter(this);

  askFileName_ = standardFileNameAsker();

  rowsTimer_.setSingleShot(true);
  rowsTimer_.setInterval(kRowsEveryMs);
  connect(&rowsTimer_, &QTimer::timeout, listModel_, &WalkListModel::showArrived);
  statusTimer_.setInterval(kStatusEveryMs);
  connect(&statusTimer_, &QTimer::timeout, this, &WalkWindow::refreshStatus);
  statusTimer_.start();
  refreshStatus();
}

WalkWindow::~WalkWindow() {
  // The worker reads the names and its own copy of the rows; it is let finish.
  if (layoutThread_) {
    layoutThread_->wait();
    delete layoutThread_;
  }
}

void WalkWindow::addBindings(std::vector<VarBind> batch) {
  listModel_->add(batch);
  if (!rowsTimer_.isActive()) rowsTimer_.start();
  if (tableView_ && running() && tabs_->currentWidget() == tableView_->parentWidget() && !tableTimer_.isActive() &&
      !layoutThread_)
    tableTimer_.start();
}

void WalkWindow::setProgress(std::size_t requestsSent, QString note) {
  if (!running()) return;
  requestsSent_ = requestsSent;
  progressNote_ = std::move(note);
}

void WalkWindow::showProgress(WalkProgress&& progress) {
  if (!progress.rows.empty()) addBindings(std::move(progress.rows));
  if (!progress.end) return setProgress(progress.requestsSent, QString::fromStdString(progress.note));
  setProgress(progress.requestsSent, QString());
  finish(*progress.end, QString::fromStdString(progress.note));
}

void WalkWindow::finish(End how, QString reason) {
  if (!running()) return;
  end_ = how;
  endReason_ = std::move(reason);
  endMs_ = elapsed_.elapsed();
  progressNote_.clear();
  rowsTimer_.stop();
  listModel_->showArrived();
  statusTimer_.stop();
  stop_->setEnabled(false);
  refreshStatus();
  layOutTable();
}

void WalkWindow::stopClicked() {
  emit stopRequested();
  // At once, whether or not whoever runs the walk says so in turn.
  finish(End::Stopped);
}

void WalkWindow::watchClicked() {
  listModel_->showArrived();
  const QModelIndexList selected = listView_->selectionModel()->selectedRows();
  if (selected.isEmpty()) {
    watchNote_ = tr("Select the rows to watch first (up to %1).").arg(WatchEngine::kMostObjects);
    return refreshStatus();
  }
  std::vector<int> rows;
  for (const QModelIndex& index : selected) rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  std::vector<Arcs> oids;
  for (const int row : rows) oids.push_back(listModel_->rows().at(static_cast<std::size_t>(row)).oid);
  watchNote_.clear();
  refreshStatus();
  emit watchRequested(oids);
}

void WalkWindow::watchRefused(const QString& why) {
  watchNote_ = tr("Not watched: %1.").arg(reasonClause(why, tr("these rows cannot make one watch")));
  refreshStatus();
}

void WalkWindow::closeEvent(QCloseEvent* event) {
  if (running()) stopClicked();
  QWidget::closeEvent(event);
}

void WalkWindow::refreshStatus() {
  const std::size_t found = listModel_->rows().size();
  const QString counts = tr("%1 found, %2 sent, %3")
                             .arg(countText(found, "object", "objects"), countText(requestsSent_, "request", "requests"),
                                  durationText(end_ ? endMs_ : elapsed_.elapsed()));
  QString text;
  if (!end_) {
    text = tr("Walking: %1.").arg(counts);
    if (!progressNote_.isEmpty()) text += QLatin1Char(' ') + progressNote_;
  } else if (*end_ == End::Done) {
    text = tr("Done: %1.").arg(counts);
  } else if (*end_ == End::Stopped) {
    text = tr("Stopped: %1.").arg(counts);
  } else {
    text = tr("Ended: %1. %2.").arg(reasonClause(endReason_, tr("by the agent")), counts);
  }
  showStatus(status_, text, {saveNote_, watchNote_});
}

bool WalkWindow::saveAsCsv() {
  const CsvSave save = saveCsvAs(this, askFileName_, walkedName_, agentText_, [this](const QString& path) {
    listModel_->showArrived();
    return writeCsv(path);
  });
  if (save.path.isEmpty()) return false;
  saveNote_ = csvSaveNote(save, countText(listModel_->rows().size(), "row", "rows"), tr("rows"));
  refreshStatus();
  return save.problem.isEmpty();
}

QString WalkWindow::writeCsv(const QString& path) const {
  std::string headings;
  appendCsvRow(headings, WalkListModel::kHeadings);
  return writeCsvFile(path, headings, listModel_->rows().size(),
                      [this](std::size_t row, std::string& out) { appendCsvRow(out, listModel_->rowTexts(row)); });
}

QString WalkWindow::selectedRowsText() const {
  const bool table = tableView_ && tabs_->currentWidget() == tableView_->parentWidget();
  const QTableView* view = table ? tableView_ : listView_;
  QModelIndexList rows = view->selectionModel()->selectedRows();
  std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  const QAbstractItemModel* model = view->model();
  // Tab-separated, as spreadsheets read what is pasted into them, quoted as a CSV field is.
  std::string text;
  for (const QModelIndex& row : rows) {
    for (int column = 0; column < model->columnCount(); ++column) {
      if (column) text += '\t';
      appendCsvField(text, model->index(row.row(), column).data().toString().toStdString(), '\t');
    }
    text += '\n';
  }
  return QString::fromStdString(text);
}

void WalkWindow::copySelection() {
  const QString text = selectedRowsText();
  if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

bool WalkWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
    copySelection();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

const std::optional<TableLayout>& WalkWindow::tableLayoutShown() const {
  static const std::optional<TableLayout> kNone;
  return tableModel_ ? tableModel_->layout() : kNone;
}

bool WalkWindow::tableSettled() const {
  return !tableModel_ ||
         (!running() && !layoutThread_ && laidOut_ && rowsLaidOut_ == listModel_->rows().size());
}

void WalkWindow::sizeTableColumns() {
  const QFontMetrics metrics = tableView_->fontMetrics();
  const int padding = 2 * metrics.averageCharWidth() + 8;
  const int rows = std::min(tableModel_->rowCount(), kRowsMeasured);
  for (int column = 0; column < tableModel_->columnCount(); ++column) {
    int width = metrics.horizontalAdvance(tableModel_->headerData(column, Qt::Horizontal).toString());
    for (int row = 0; row < rows; ++row)
      width = std::max(width, metrics.horizontalAdvance(tableModel_->index(row, column).data().toString()));
    tableView_->setColumnWidth(column, std::min(width + padding, kWidestColumn));
  }
}

void WalkWindow::layOutTable() {
  if (!tableModel_ || layoutThread_) return;
  const bool shown = tabs_->currentWidget() == tableView_->parentWidget();
  const std::size_t rows = listModel_->rows().size();
  const bool stale = !laidOut_ || rows != rowsLaidOut_;
  if (!stale || (running() && !shown)) return;
  // Laid out on a thread of its own, from a copy of the rows so far: a table of a hundred
  // thousand objects takes far longer than the window may stand still.
  auto result = std::make_shared<std::optional<TableLayout>>();
  layoutResult_ = result;
  rowsBeingLaidOut_ = rows;
  layoutThread_ = QThread::create([names = names_, root = walkedRoot_, snapshot = listModel_->rows().snapshot(), result] {
    const std::vector<VarBind> bindings = WalkRows::bindingsOf(snapshot);
    *result = tableLayout(*names, root, bindings);
  });
  connect(layoutThread_, &QThread::finished, this, &WalkWindow::tableLayoutDone);
  layoutThread_->start(QThread::LowPriority);
}

void WalkWindow::tableLayoutDone() {
  layoutThread_->wait();
  delete layoutThread_;
  layoutThread_ = nullptr;
  std::optional<TableLayout> layout = std::move(*layoutResult_);
  layoutResult_.reset();
  rowsLaidOut_ = rowsBeingLaidOut_;
  laidOut_ = true;
  tableNote_->setVisible(!layout);
  // Said, so that "no table" is not taken for "not yet".
  if (!layout) tableNote_->setText(tr("What was walked is not laid out as a table."));
  const bool first = !tableModel_->layout() || tableModel_->layout()->rows.empty();
  // The user's place in the table is kept across a new layout.
  const int scrolled = tableView_->verticalScrollBar()->value();
  tableModel_->setLayout(std::move(layout));
  tableView_->verticalScrollBar()->setValue(scrolled);
  if (first && tableModel_->rowCount() > 0) sizeTableColumns();
  emit tableLaidOut();
  if (listModel_->rows().size() != rowsLaidOut_) {
    if (!running()) layOutTable();
    else if (tabs_->currentWidget() == tableView_->parentWidget()) tableTimer_.start();
  }
}

}  // namespace pellinor
