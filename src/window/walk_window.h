// The window of one walk: the objects found, live while the walk runs, the walked table laid out
// as a grid where the walk covers one, a status line, "Stop" and "Save as CSV". It is fed by
// whoever runs the walk and knows nothing of the network.
#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "mib/mib_index.h"
#include "mib/table_layout.h"
#include "response/var_bind.h"
#include "walk/walk.h"
#include "walk/walk_engine.h"
#include "window/csv_file.h"

class QLabel;
class QPushButton;
class QTabWidget;
class QTableView;
class QThread;

namespace pellinor {

class WalkListModel;
class WalkTableModel;

class WalkWindow : public QWidget {
  Q_OBJECT

 public:
  // `walkedName` and `agentText` are as the user should read them ("IF-MIB::ifTable",
  // "10.0.0.1"); `walkedRoot` is the identifier the walk started from. The time taken counts
  // from here.
  WalkWindow(std::shared_ptr<const MibIndex> names, QString walkedName, QString agentText, Arcs walkedRoot,
             QWidget* parent = nullptr);
  ~WalkWindow() override;

  // The bindings of one answer (or a few), in the order the agent gave them. They are kept at
  // once and shown in the list within a tenth of a second, together with those that follow.
  void addBindings(std::vector<VarBind> batch);
  // How many requests have gone out, and what the user should know now (an agent that stopped
  // answering), or nothing.
  void setProgress(std::size_t requestsSent, QString note);

  // What the walk came to in one step: its rows, its count of requests, its end.
  void showProgress(WalkProgress&& progress);

  // How it ended: the walk's own word for it.
  using End = Walk::End;
  // The walk is over; `reason` says why for Ended. Only the first call counts.
  void finish(End how, QString reason = QString());
  bool running() const { return !end_.has_value(); }
  // The rows asked for through watchRequested() cannot be watched: `why` says why, in the status line.
  void watchRefused(const QString& why);

  // How a file name is asked for: the standard save dialog unless tests give another.
  void setFileNameAsker(FileNameAsker asker) { askFileName_ = std::move(asker); }
  // Asks for a file name and writes every row to it; false, with the reason in the status
  // line, when it could not be written.
  bool saveAsCsv();
  // Writes every row as CSV (RFC 4180, UTF-8, CRLF); an empty text on success, else the reason.
  QString writeCsv(const QString& path) const;
  // The selected rows of the list (or of the table, when its tab is shown) as tab-separated
  // lines, as Ctrl+C puts them on the clipboard.
  QString selectedRowsText() const;

  const WalkListModel& listModel() const { return *listModel_; }
  QTableView* listView() const { return listView_; }
  // Null where the walked identifier is no table, no row of one and no column in one.
  QTableView* tableView() const { return tableView_; }
  QTabWidget* tabs() const { return tabs_; }
  QLabel* statusLine() const { return status_; }
  QPushButton* stopButton() const { return stop_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* watchButton() const { return watch_; }
  // The table as last laid out (kept while it is laid out again); nothing before the first layout,
  // or where the walked identifier is not laid out as a table after all.
  const std::optional<TableLayout>& tableLayoutShown() const;
  // True when the table shows every row the list holds and the walk is over, or no table applies.
  bool tableSettled() const;

 signals:
  void stopRequested();
  // The user asked to watch these rows' objects (one or more of the rows found); whoever makes the
  // watch says through watchRefused() where they cannot be watched.
  void watchRequested(const std::vector<Arcs>& oids);
  // The user asked to see this row's object in the MIB tree.
  void showInTreeRequested(const Arcs& oid);
  // A Set of the selected row's object, at the walk's agent.
  void setRequested(const Arcs& oid);
  // A new layout of the table is shown (tests and benchmarks wait for it).
  void tableLaidOut();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void stopClicked();
  void watchClicked();
  void refreshStatus();
  void copySelection();
  // Lays the table out again on a worker thread if rows came since the last layout and it is
  // wanted now: its tab is shown, or the walk is over.
  void layOutTable();
  void tableLayoutDone();
  void sizeTableColumns();

  std::shared_ptr<const MibIndex> names_;
  QString walkedName_, agentText_;
  Arcs walkedRoot_;
  WalkListModel* listModel_;
  WalkTableModel* tableModel_ = nullptr;
  QTabWidget* tabs_;
  QTableView* listView_;
  QTableView* tableView_ = nullptr;
  QLabel* tableNote_ = nullptr;
  QLabel* status_;
  QPushButton* stop_;
  QPushButton* save_;
  QPushButton* watch_;
  QElapsedTimer elapsed_;
  QTimer rowsTimer_;    // rows that arrived are shown together
  QTimer statusTimer_;  // the status line is written a few times a second at most
  QTimer tableTimer_;   // and the table laid out again once a second at most
  std::size_t requestsSent_ = 0;
  QString progressNote_;
  QString saveNote_;
  QString watchNote_;  // why the rows selected cannot be watched
  std::optional<End> end_;
  QString endReason_;
  qint64 endMs_ = 0;
  FileNameAsker askFileName_;

  QThread* layoutThread_ = nullptr;
  std::shared_ptr<std::optional<TableLayout>> layoutResult_;
  bool laidOut_ = false;
  std::size_t rowsLaidOut_ = 0;       // how many rows the table shown was laid out from
  std::size_t rowsBeingLaidOut_ = 0;
};

}  // namespace pellinor
