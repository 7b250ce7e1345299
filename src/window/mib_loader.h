// Reads the user's MIB files in the background: runs the MIB reader process over the folders
// where SNMP tools keep them, and hands over a name index of the built-in modules and the
// user's. A reader that crashes, runs too long or reports broken files costs only a message.
#pragma once

#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>

#include "mib/mib_index.h"

class QThread;

namespace pellinor {

class MibLoader : public QObject {
  Q_OBJECT

 public:
  explicit MibLoader(QObject* parent = nullptr);
  ~MibLoader() override;

  void start();
  bool loading() const { return loading_; }
  // One line a file: what could not be read and why; empty when all was read.
  const QStringList& problems() const { return problems_; }
  // How long the reader may run before it is stopped; tests shorten it.
  static constexpr int kTimeLimitMs = 60000;
  void setTimeLimit(int ms) { timeLimit_.setInterval(ms); }

 signals:
  // The reading is over: with the new index, or with none when the reader failed (problems()
  // says why).
  void finished(std::shared_ptr<const MibIndex> index);

 private slots:
  void readerFinished(int exitCode, QProcess::ExitStatus status);
  void readerTimedOut();

 private:
  void runReader();
  void stopped(const QString& why);

  QProcess reader_;
  QTimer timeLimit_;
  QStringList folders_;
  QString readerPath_, baseMibs_;
  QStringList skipped_;  // files the reader crashed on, left out of the next run
  QStringList problems_;
  std::unique_ptr<QTemporaryDir> workFolder_;  // the reader's links and module texts, one run's
  QThread* merging_ = nullptr;
  bool loading_ = false;
};

}  // namespace pellinor
