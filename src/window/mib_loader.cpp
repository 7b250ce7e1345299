#include "window/mib_loader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include "mib/mib_reading.h"

namespace pellinor {
namespace {

constexpr int kMostRestarts = 10;

// Beside the program in a build; where the package puts it; or where a test says.
QString findReader() {
  if (qEnvironmentVariableIsSet("PELLINOR_MIB_READER")) return qEnvironmentVariable("PELLINOR_MIB_READER");
  const QString here = QCoreApplication::applicationDirPath();
  for (const QString& candidate : {here + "/pellinor-mib-reader", here + "/../libexec/pellinor/pellinor-mib-reader"})
    if (QFileInfo(candidate).isExecutable()) return QFileInfo(candidate).canonicalFilePath();
  return {};
}

QString findBaseMibs() {
  if (qEnvironmentVariableIsSet("PELLINOR_BASE_MIBS")) return qEnvironmentVariable("PELLINOR_BASE_MIBS");
  const QString installed = QCoreApplication::applicationDirPath() + "/../share/pellinor/mibs";
  if (QFileInfo(installed).isDir()) return QFileInfo(installed).canonicalFilePath();
  return QStringLiteral(PELLINOR_SOURCE_BASE_MIBS);
}

QString readText(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.read(1 << 20));
}

}  // namespace

MibLoader::MibLoader(QObject* parent) : QObject(parent) {
  reader_.setProcessChannelMode(QProcess::SeparateChannels);
  reader_.setStandardErrorFile(QProcess::nullDevice());
  connect(&reader_, &QProcess::finished, this, &MibLoader::readerFinished);
  connect(&reader_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) stopped(tr("The MIB reader could not be started (%1).").arg(readerPath_));
  });
  timeLimit_.setSingleShot(true);
  timeLimit_.setInterval(kTimeLimitMs);
  connect(&timeLimit_, &QTimer::timeout, this, &MibLoader::readerTimedOut);
}

MibLoader::~MibLoader() {
  reader_.disconnect(this);
  if (reader_.state() != QProcess::NotRunning) {
    reader_.kill();
    reader_.waitForFinished(1000);
  }
  if (merging_) merging_->wait();
}

void MibLoader::start() {
  if (loading_) return;
  const QString smiConf = qEnvironmentVariableIsSet("PELLINOR_SMI_CONF") ? qEnvironmentVariable("PELLINOR_SMI_CONF")
                                                                         : QStringLiteral("/etc/smi.conf");
  folders_.clear();
  for (const std::string& folder : mibFolders(QDir::homePath().toStdString(), readText(smiConf).toStdString()))
    if (QFileInfo(QString::fromStdString(folder)).isDir()) folders_ << QString::fromStdString(folder);
  readerPath_ = findReader();
  baseMibs_ = findBaseMibs();
  if (folders_.isEmpty()) return;  // nothing to read: the built-in names are all there is
  if (readerPath_.isEmpty()) {
    stopped(tr("This build has no MIB reader, so the MIB files in %1 are not read.").arg(folders_.join(", ")));
    return;
  }
  loading_ = true;
  runReader();
}

void MibLoader::runReader() {
  QStringList arguments;
  for (const QString& file : skipped_) arguments << "--skip" << file;
  // The reader's links and module texts go where the window removes them, whatever the reader
  // comes to.
  workFolder_ = std::make_unique<QTemporaryDir>();
  if (workFolder_->isValid()) arguments << "--work" << workFolder_->path();
  arguments << "--base" << baseMibs_ << folders_;
  reader_.start(readerPath_, arguments, QIODevice::ReadOnly);
  timeLimit_.start();
}

void MibLoader::stopped(const QString& why) {
  timeLimit_.stop();
  problems_ << why;
  loading_ = false;
  emit finished(nullptr);
}

void MibLoader::readerTimedOut() {
  const MibReading partial = readMibReaderOutput(reader_.readAllStandardOutput().toStdString());
  reader_.disconnect(this);
  reader_.kill();
  reader_.waitForFinished(1000);
  stopped(tr("Reading the MIB files took longer than %1 seconds and was stopped, in %2.")
              .arg(timeLimit_.interval() / 1000.0)
              .arg(QString::fromStdString(partial.lastFileStarted)));
}

void MibLoader::readerFinished(int exitCode, QProcess::ExitStatus status) {
  timeLimit_.stop();
  std::string output = reader_.readAllStandardOutput().toStdString();
  const bool failed = status != QProcess::NormalExit || exitCode != 0;
  const MibReading reading = failed ? readMibReaderOutput(output) : MibReading{};
  if (failed && reading.done) {
    // Every file was read and written out before it failed (at exit, say): no file is to blame,
    // and what it wrote is whole.
    problems_ << (status == QProcess::CrashExit
                      ? tr("The MIB reader crashed after it had read every file; what it read is used. This is a fault "
                           "of the reader, not of a MIB file.")
                      : tr("The MIB reader failed (exit %1) after it had read every file; what it read is used. This "
                           "is a fault of the reader, not of a MIB file.")
                            .arg(exitCode));
  } else if (failed) {
    // Blame the file it was reading, and read everything again without it.
    const QString file = QString::fromStdString(reading.lastFileStarted);
    if (file.isEmpty() || skipped_.contains(file) || skipped_.size() >= kMostRestarts) {
      stopped(tr("The MIB reader stopped (exit %1) before it had read any file; only the built-in names are known.")
                  .arg(exitCode));
      return;
    }
    skipped_ << file;
    problems_ << tr("%1: the MIB reader crashed or ran out of memory on it").arg(file);
    runReader();
    return;
  }
  // Reading the output and building the index take a while: off the window's thread.
  auto built = std::make_shared<std::pair<MibIndex, MibReading>>();
  merging_ = QThread::create([built, text = std::move(output)] {
    built->second = readMibReaderOutput(text);
    built->first.addFacts(standardFacts());
    built->first.addFacts(built->second.facts);  // a module read from a folder replaces the built-in one
    built->first.byDescriptor();
    // The definitions, likewise: the user's after the built-in ones, read when first shown.
    built->first.addMappedDefinitions(standardDefinitions());
    built->first.addDefinitions(std::move(built->second.facts));
  });
  merging_->setParent(this);
  connect(merging_, &QThread::finished, this, [this, built] {
    merging_->deleteLater();
    merging_ = nullptr;
    for (const MibFileProblem& problem : built->second.problems)
      problems_ << QString::fromStdString(problem.file + ": " + (problem.unread ? "" : "read in part: ") + problem.why);
    loading_ = false;
    emit finished(std::shared_ptr<const MibIndex>(built, &built->first));
  });
  merging_->start(QThread::LowPriority);
}

}  // namespace pellinor
