// A walk through the real window against Debian's snmpd, in every version, checked against what
// snmpwalk prints for the same subtree.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

#include "support/test_agent.h"
#include "support/window_driving.h"
#include "window/walk_model.h"
#include "window/walk_window.h"

namespace pellinor {
namespace {

using testing::TestAgent;
using testing::waitUntil;

// snmpwalk's numeric OIDs for the subtree, one a line, as this machine's net-snmp prints them.
std::vector<std::string> snmpwalkOids(std::uint16_t port, const std::string& version, const std::string& subtree) {
  const std::string command = "snmpwalk -v" + version + " -c public -On -Oq -t 2 -r 1 127.0.0.1:" + std::to_string(port) +
                              " " + subtree + " 2>/dev/null";
  std::vector<std::string> oids;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return oids;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe)) {
    std::string text(line);
    const std::size_t space = text.find(' ');
    if (text.empty() || text[0] != '.') continue;
    oids.push_back(text.substr(1, space == std::string::npos ? std::string::npos : space - 1));
  }
  pclose(pipe);
  return oids;
}

class WalkAgainstAgent : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { agent_ = new TestAgent(); }
  static void TearDownTestSuite() {
    delete agent_;
    agent_ = nullptr;
  }

  // Walks `subtree` in `versionIndex` (0 SNMPv1, 1 SNMPv2c) and waits for the walk to end.
  WalkWindow* walk(Form1& form, const QString& subtree, int versionIndex) {
    form.Text7->setText(QStringLiteral("127.0.0.1:%1").arg(agent_->port()));
    form.Text3->setText(subtree);
    form.versionBox->setCurrentIndex(versionIndex);
    const auto before = form.findChildren<WalkWindow*>().size();
    form.walkButton->click();
    const auto windows = form.findChildren<WalkWindow*>();
    if (windows.size() != before + 1) return nullptr;
    WalkWindow* window = windows.back();
    waitUntil([&] { return !window->running(); }, 20000);
    return window;
  }

  static inline TestAgent* agent_ = nullptr;
};

// The rows are exactly snmpwalk's, in its order, for a scalar group and a table, in both versions;
// the main window's boxes stay as they were.
TEST_F(WalkAgainstAgent, RowsAreWhatSnmpwalkPrints) {
  Form1 form(agent_->port());
  form.show();
  const QString oidBefore = QStringLiteral("1.3.6.1.2.1.1");
  const struct {
    QString subtree;
    std::string walked;
    int version;
    std::string versionFlag;
  } cases[] = {{"1.3.6.1.2.1.1", "1.3.6.1.2.1.1", 1, "2c"},
               {"system", "1.3.6.1.2.1.1", 0, "1"},
               {"ifTable", "1.3.6.1.2.1.2.2", 1, "2c"},
               {"ifTable", "1.3.6.1.2.1.2.2", 0, "1"}};
  for (const auto& c : cases) {
    form.Text4->setPlainText(QStringLiteral("left alone"));
    WalkWindow* window = walk(form, c.subtree, c.version);
    ASSERT_NE(window, nullptr) << c.walked;
    EXPECT_TRUE(window->statusLine()->text().startsWith("Done:")) << window->statusLine()->text().toStdString();
    const std::vector<std::string> expected = snmpwalkOids(agent_->port(), c.versionFlag, c.walked);
    ASSERT_FALSE(expected.empty()) << "snmpwalk printed nothing for " << c.walked;
    const WalkListModel& rows = window->listModel();
    std::vector<std::string> walked;
    for (std::size_t i = 0; i < rows.rows().size(); ++i) walked.push_back(rows.rowTexts(i)[WalkListModel::OidColumn]);
    EXPECT_EQ(walked, expected) << c.walked << " in SNMPv" << c.versionFlag;
    EXPECT_EQ(form.Text4->toPlainText(), QStringLiteral("left alone"));
    EXPECT_EQ(form.Text3->text(), c.subtree);
    window->close();
  }
}

// A walk of one object, which has nothing under it, shows that object; a name nothing has is said.
TEST_F(WalkAgainstAgent, ASingleObjectAndAnUnknownName) {
  Form1 form(agent_->port());
  WalkWindow* window = walk(form, QStringLiteral("sysDescr.0"), 1);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->statusLine()->text().startsWith("Done:"));
  ASSERT_EQ(window->listModel().rows().size(), 1u);
  EXPECT_EQ(window->listModel().rowTexts(0)[WalkListModel::ValueColumn], "Pellinor test agent");

  window = walk(form, QStringLiteral("ifDescrr"), 1);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->statusLine()->text().startsWith("Ended:"));
  EXPECT_TRUE(window->statusLine()->text().contains("ifDescrr")) << window->statusLine()->text().toStdString();
}

// A silent agent: the walk sends again, then says the agent stopped answering.
TEST_F(WalkAgainstAgent, ASilentAgentEndsTheWalkInWords) {
  Form1 form(testing::freeLoopbackPort());
  form.Text7->setText(QStringLiteral("127.0.0.1:%1").arg(testing::freeLoopbackPort()));
  form.Text3->setText(QStringLiteral("1.3.6.1.2.1.1"));
  form.walkButton->click();
  WalkWindow* window = form.findChildren<WalkWindow*>().back();
  ASSERT_TRUE(waitUntil([&] { return !window->running(); }, 8000));
  EXPECT_TRUE(window->statusLine()->text().startsWith("Ended:"));
  EXPECT_TRUE(window->statusLine()->text().contains("no answer")) << window->statusLine()->text().toStdString();
}

}  // namespace
}  // namespace pellinor
