// Watches through the real window: against Debian's snmpd for the rows and the CSV, and against a
// socket that only counts datagrams for what Pause, Resume and closing the window send.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include "support/counting_agent.h"
#include "support/csv.h"
#include "support/test_agent.h"
#include "support/window_driving.h"
#include "window/form1.h"
#include "window/watch_window.h"

namespace pellinor {
namespace {

using testing::fileText;
using testing::parseCsv;
using testing::TestAgent;
using testing::waitUntil;

// Starts a watch of `oid` from the main window at one poll a second.
WatchWindow* watchEverySecond(Form1& form, const QString& address, const QString& oid) {
  form.Text7->setText(address);
  form.Text3->setText(oid);
  const auto before = form.findChildren<WatchWindow*>().size();
  form.watchButton->click();
  const auto windows = form.findChildren<WatchWindow*>();
  if (windows.size() != before + 1) return nullptr;
  WatchWindow* window = windows.back();
  window->intervalBox()->setValue(1);
  return window;
}

int answeredRows(WatchWindow& window) {
  const QAbstractItemModel& model = *window.samplesView()->model();
  int rows = 0;
  for (int row = 0; row < model.rowCount(); ++row)
    if (model.index(row, 1).data().toString() != "no answer") ++rows;
  return rows;
}

class WatchAgainstAgent : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { agent_ = new TestAgent(); }
  static void TearDownTestSuite() {
    delete agent_;
    agent_ = nullptr;
  }
  static QString address() { return QStringLiteral("127.0.0.1:%1").arg(agent_->port()); }
  static inline TestAgent* agent_ = nullptr;
};

// A few polls at one a second come in as rows; the CSV holds them as the agent sent them.
TEST_F(WatchAgainstAgent, PollsBecomeRowsAndTheCsvHoldsThem) {
  Form1 form;
  form.show();
  form.versionBox->setCurrentIndex(1);
  WatchWindow* window = watchEverySecond(form, address(), QStringLiteral("sysUpTime.0"));
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->windowTitle(), "Watch of SNMPv2-MIB::sysUpTime.0 at 127.0.0.1");
  ASSERT_TRUE(waitUntil([&] { return answeredRows(*window) >= 3; }, 12000)) << window->statusLine()->text().toStdString();
  EXPECT_TRUE(window->statusLine()->text().startsWith("Last answer at")) << window->statusLine()->text().toStdString();

  QTemporaryDir dir;
  const QString path = dir.filePath("uptime.csv");
  window->setFileNameAsker([&](QWidget*, const QString& suggested) {
    EXPECT_TRUE(suggested.endsWith(".csv"));
    return path;
  });
  ASSERT_TRUE(window->saveAsCsv()) << window->statusLine()->text().toStdString();
  std::string why;
  const auto records = parseCsv(fileText(path.toStdString()), &why);
  ASSERT_TRUE(records) << why;
  ASSERT_GE(records->size(), 4u);
  EXPECT_EQ((*records)[0], (testing::CsvRecord{"Time", "OID", "Name", "Type", "Value", "Rate"}));
  const QRegularExpression iso(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)"));
  std::uint64_t lastTicks = 0;
  for (std::size_t n = 1; n < records->size(); ++n) {
    const auto& row = (*records)[n];
    ASSERT_EQ(row.size(), 6u);
    EXPECT_TRUE(iso.match(QString::fromStdString(row[0])).hasMatch()) << row[0];
    const QDateTime at = QDateTime::fromString(QString::fromStdString(row[0]), Qt::ISODateWithMs);
    EXPECT_LT(std::abs(at.toMSecsSinceEpoch() - QDateTime::currentMSecsSinceEpoch()), 60'000) << row[0];
    EXPECT_EQ(row[1], "1.3.6.1.2.1.1.3.0");
    EXPECT_EQ(row[2], "SNMPv2-MIB::sysUpTime.0");
    EXPECT_EQ(row[3], "TimeTicks");
    ASSERT_FALSE(row[4].empty());
    EXPECT_EQ(row[4].find_first_not_of("0123456789"), std::string::npos) << row[4];
    const std::uint64_t ticks = std::stoull(row[4]);
    EXPECT_GE(ticks, lastTicks);
    lastTicks = ticks;
    EXPECT_EQ(row[5], "");  // TimeTicks is no counter: it has no rate
  }
  window->close();
}

// A counter's rate: empty on its first row, a plain decimal once there is one. Two watches at once
// each get their own answers.
TEST_F(WatchAgainstAgent, TwoWatchesAtOnceEachGetTheirOwnAnswers) {
  Form1 form;
  form.show();
  form.versionBox->setCurrentIndex(1);
  WatchWindow* octets = watchEverySecond(form, address(), QStringLiteral("IF-MIB::ifInOctets.1"));
  WatchWindow* uptime = watchEverySecond(form, address(), QStringLiteral("sysUpTime.0"));
  ASSERT_NE(octets, nullptr);
  ASSERT_NE(uptime, nullptr);
  ASSERT_TRUE(waitUntil([&] { return answeredRows(*octets) >= 3 && answeredRows(*uptime) >= 3; }, 15000))
      << octets->statusLine()->text().toStdString() << " / " << uptime->statusLine()->text().toStdString();
  EXPECT_EQ(octets->samplesView()->model()->headerData(1, Qt::Horizontal).toString(), "IF-MIB::ifInOctets.1");
  EXPECT_EQ(uptime->samplesView()->model()->headerData(1, Qt::Horizontal).toString(), "SNMPv2-MIB::sysUpTime.0");

  QTemporaryDir dir;
  const QString path = dir.filePath("octets.csv");
  ASSERT_EQ(octets->writeCsv(path), QString());
  const auto records = parseCsv(fileText(path.toStdString()));
  ASSERT_TRUE(records);
  ASSERT_GE(records->size(), 4u);
  EXPECT_EQ((*records)[1][3], "Counter32");
  EXPECT_EQ((*records)[1][5], "");  // the first sample has no rate
  const QRegularExpression decimal(QStringLiteral(R"(^(\d+(\.\d+)?)?$)"));
  for (std::size_t n = 1; n < records->size(); ++n) {
    EXPECT_EQ((*records)[n][1], "1.3.6.1.2.1.2.2.1.10.1");
    EXPECT_TRUE(decimal.match(QString::fromStdString((*records)[n][5])).hasMatch()) << (*records)[n][5];
  }
  for (WatchWindow* window : {octets, uptime}) window->close();
}

using CountingAgent = testing::CountingAgent;

// Paused, nothing is sent; resumed, polls go again; the window closed, nothing more is sent.
TEST(Watch, PauseResumeAndCloseGovernWhatIsSent) {
  CountingAgent agent;
  Form1 form;
  form.show();
  WatchWindow* window = watchEverySecond(form, QStringLiteral("127.0.0.1:%1").arg(agent.port()), QStringLiteral("sysUpTime.0"));
  ASSERT_NE(window, nullptr);
  EXPECT_GT(agent.received(2500), 0);

  window->pauseButton()->click();
  EXPECT_EQ(window->pauseButton()->text(), "Resume");
  agent.received(100);  // what was already on its way
  EXPECT_EQ(agent.received(3000), 0) << "paused";
  EXPECT_TRUE(window->statusLine()->text().startsWith("Paused")) << window->statusLine()->text().toStdString();

  window->pauseButton()->click();
  EXPECT_GT(agent.received(3000), 0) << "resumed";

  window->close();
  agent.received(100);
  EXPECT_EQ(agent.received(3000), 0) << "closed";
  EXPECT_TRUE(form.findChildren<WatchWindow*>().isEmpty());
}

}  // namespace
}  // namespace pellinor
