// The window of one watch: its chart, its samples as a table (what a screen reader reads), the
// interval, "Pause"/"Resume", a status line that says in words what the watch is doing, and "Save
// as CSV". It is fed by whoever runs the watch and knows nothing of the network.
#pragma once

#include <QDateTime>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "mib/mib_index.h"
#include "watch/samples.h"
#include "window/csv_file.h"
#include "window/watch_model.h"

class QLabel;
class QPushButton;
class QSpinBox;
class QTableView;

namespace pellinor {

class WatchChart;

class WatchWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kDefaultInterval = 5;
  static constexpr int kShortestInterval = 1;
  static constexpr int kLongestInterval = 3600;

  // `watchedName` and `agentText` as the user should read them ("IF-MIB::ifInOctets.1",
  // "10.0.0.1").
  WatchWindow(std::shared_ptr<const MibIndex> names, QString watchedName, QString agentText,
              std::vector<WatchedObject> objects, QWidget* parent = nullptr);
  ~WatchWindow() override;

  // The samples shown from now on; the store outlives the window's use of it (see closing()).
  void setStore(const SampleStore* store);

  // What the watch reports, each as it happens; times are the wall clock's, ms since the epoch.
  void polled();
  void gap(std::int64_t sentWallMs);
  void waiting(std::int64_t sinceWallMs);
  void lineStopped(std::size_t line, QString why);
  void lineSpeedKnown();
  // Nothing more is sent; `why` says why. Only the first call counts.
  void finish(QString why);
  bool running() const { return !ended_; }
  bool paused() const { return paused_; }
  int intervalSeconds() const;

  // How a file name is asked for: the standard save dialog unless tests give another.
  void setFileNameAsker(FileNameAsker asker) { askFileName_ = std::move(asker); }
  // Asks for a file name and writes every answered sample to it; false, with the reason in the
  // status line, when it could not be written.
  bool saveAsCsv();
  // Every answered sample as CSV (RFC 4180, UTF-8, CRLF); an empty text on success, else why not.
  QString writeCsv(const QString& path) const;

  WatchChart* chart() const { return chart_; }
  QTableView* samplesView() const { return table_; }
  const WatchSamplesModel& samplesModel() const { return *model_; }
  QSpinBox* intervalBox() const { return interval_; }
  QPushButton* pauseButton() const { return pause_; }
  QPushButton* saveButton() const { return save_; }
  QLabel* statusLine() const { return status_; }

 signals:
  void intervalChanged(int seconds);
  // The user paused (true) or resumed (false).
  void pauseChanged(bool paused);
  // The window is closing: nothing more may be sent.
  void closing();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void pauseClicked();
  void samplesChanged();
  void refreshStatus();
  QString clockText(std::int64_t wallMs) const;

  std::shared_ptr<const MibIndex> names_;
  QString watchedName_, agentText_;
  const SampleStore* store_ = nullptr;
  WatchChart* chart_;
  WatchSamplesModel* model_;
  QTableView* table_;
  QSpinBox* interval_;
  QPushButton* pause_;
  QPushButton* save_;
  QLabel* status_;
  FileNameAsker askFileName_;

  // What the status line says is made from these.
  enum class State { Starting, Answered, Gap, Waiting } state_ = State::Starting;
  std::int64_t lastAnswerMs_ = 0;  // 0: none yet
  std::int64_t stateSinceMs_ = 0;  // the gap's poll, or the unanswered one being waited on
  bool paused_ = false;
  std::int64_t pausedAtMs_ = 0;
  bool ended_ = false;
  QString endReason_;
  QStringList stoppedLines_;
  QString saveNote_;
};

}  // namespace pellinor
