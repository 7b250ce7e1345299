// The user's own MIB files, read in the background by the MIB reader: vendor names in the OID
// box and in the meaning line, broken files named, and a reader that crashes or hangs costing
// only a message.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QNetworkDatagram>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>
#include <random>

#include "support/answers.h"
#include "window/form1.h"
#include "window/mib_tree_model.h"
#include "window/mib_tree_window.h"

namespace pellinor {
namespace {

using namespace pellinor::testing;

template <typename Done>
bool waitUntil(Done done, int timeoutMs = 10000) {
  for (int waited = 0; !done() && waited < timeoutMs; waited += 10) QTest::qWait(10);
  return done();
}

// A HOME whose ~/.snmp/mibs holds the fixtures, a large garbage file and whatever a test adds.
class MibFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(QDir(home.path()).mkpath(".snmp/mibs"));
    mibs = home.path() + "/.snmp/mibs";
    for (const QString& name : QDir(PELLINOR_MIB_FIXTURES).entryList(QDir::Files))
      ASSERT_TRUE(QFile::copy(QString(PELLINOR_MIB_FIXTURES) + "/" + name, mibs + "/" + name));
    QFile garbage(mibs + "/garbage.bin");
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    std::mt19937 random(7);
    QByteArray block(1 << 20, '\0');
    for (int i = 0; i < 8; ++i) {
      for (char& c : block) c = static_cast<char>(random());
      garbage.write(block);
    }
    garbage.close();
    savedHome = qgetenv("HOME");
    qputenv("HOME", home.path().toUtf8());
    qputenv("PELLINOR_MIB_READER", PELLINOR_MIB_READER_PATH);
  }
  void TearDown() override {
    qputenv("HOME", savedHome);
    qunsetenv("PELLINOR_MIB_READER");
  }
  // A reader of the test's own making, for the ways a real one can fail.
  void useReader(const QString& script) {
    const QString path = home.path() + "/reader.sh";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(("#!/bin/sh\n" + script + "\n").toUtf8());
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("PELLINOR_MIB_READER", path.toUtf8());
  }

  // Shows the window and lets the event loop run until the MIB files are read, noting the
  // longest time the loop went without turning.
  int showAndWaitForTheMibFiles(Form1& form) {
    form.show();
    QElapsedTimer sinceLastTurn;
    sinceLastTurn.start();
    int longest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
      longest = std::max(longest, static_cast<int>(sinceLastTurn.restart()));
    });
    tick.start(1);
    QTest::qWait(100);  // the reading starts just after the window shows
    EXPECT_TRUE(waitUntil([&] { return !form.mibLoader->loading(); }, 30000));
    return longest;
  }

  QTemporaryDir home;
  QString mibs;
  QByteArray savedHome;
  QUdpSocket agent;
};

struct Exchange {
  const char* typed;
  const char* oidSent;
  Octets value;
  const char* meaning;
};

TEST_F(MibFiles, VendorNamesAreAskedAndTheirAnswersSaidAsTheirMibDefinesThem) {
  // A vendor module that imports from standard modules whose text no folder holds.
  ASSERT_TRUE(QFile::copy(QString(PELLINOR_MIB_SETS) + "/standard-imports/ifext.mib", mibs + "/ifext.mib"));
  ASSERT_TRUE(agent.bind(QHostAddress::LocalHost, 0));
  Form1 form(agent.localPort());
  const int longestStall = showAndWaitForTheMibFiles(form);
  EXPECT_LT(longestStall, 250) << "the window kept answering while the files were read";

  const Exchange exchanges[] = {
      {"testFanState.0", "1.3.6.1.4.1.99998.1.1.0", tlv(kInteger, {0x02}), "PELLINOR-TEST-MIB::testFanState.0 = spinning(2)"},
      {"PELLINOR-TEST-MIB::testTemperature.0", "1.3.6.1.4.1.99998.1.2.0", tlv(kInteger, integerContent(-15)),
       "PELLINOR-TEST-MIB::testTemperature.0 = -1.5"},
      {"testSerial.0", "1.3.6.1.4.1.99998.1.3.0", tlv(kOctetString, {0x01, 0x02, 0x03, 0x04}),
       "PELLINOR-TEST-MIB::testSerial.0 = 0102-0304"},
      {"testPortName.7", "1.3.6.1.4.1.99998.1.4.1.2.7", tlv(kOctetString, bytesOf("eth7")),
       "PELLINOR-TEST-MIB::testPortName.7 = eth7"},
      {"v1Status.0", "1.3.6.1.4.1.99997.1.0", tlv(kInteger, {0x01}), "PELLINOR-V1-TEST-MIB::v1Status.0 = ok(1)"},
      {"1.3.6.1.4.1.99998.1.4.1.3.2", "1.3.6.1.4.1.99998.1.4.1.3.2", tlv(kCounter, {0x05}),
       "PELLINOR-TEST-MIB::testPortPackets.2 = 5"},
      {"ifExtAddressType.4", "1.3.6.1.4.1.99992.1.1.2.4", tlv(kInteger, {0x02}), "PELL-IFEXT-MIB::ifExtAddressType.4 = ipv6(2)"},
      {"ifExtAlias.4", "1.3.6.1.4.1.99992.1.1.1.4", tlv(kOctetString, bytesOf("core uplink")),
       "PELL-IFEXT-MIB::ifExtAlias.4 = core uplink"},
      {"ifExtClass.4", "1.3.6.1.4.1.99992.1.1.5.4", tlv(kInteger, {0x0A}), "PELL-IFEXT-MIB::ifExtClass.4 = port(10)"},
  };
  for (const Exchange& exchange : exchanges) {
    form.Text3->setText(exchange.typed);
    form.Command1->click();
    ASSERT_TRUE(waitUntil([&] { return agent.hasPendingDatagrams(); })) << exchange.typed << ": "
                                                                         << form.Text4->toPlainText().toStdString();
    const QNetworkDatagram request = agent.receiveDatagram();
    Arcs arcs;
    ASSERT_TRUE(parseDottedArcs(exchange.oidSent, arcs));
    Octets name{static_cast<std::uint8_t>(40 * arcs[0] + arcs[1])};
    for (std::size_t i = 2; i < arcs.size(); ++i) {
      Octets arc;
      for (std::uint32_t v = arcs[i]; ; v >>= 7) {
        arc.insert(arc.begin(), static_cast<std::uint8_t>((v & 0x7F) | (arc.empty() ? 0 : 0x80)));
        if (v < 0x80) break;
      }
      name = name + arc;
    }
    EXPECT_TRUE(request.data().contains(QByteArray(reinterpret_cast<const char*>(name.data()), name.size())))
        << exchange.typed << " was not sent as " << exchange.oidSent;
    const std::int64_t id = requestIdOf(reinterpret_cast<const std::uint8_t*>(request.data().constData()),
                                        static_cast<std::size_t>(request.data().size()));
    const Octets reply = answer({.requestId = integerContent(id), .name = name, .value = exchange.value});
    agent.writeDatagram(QByteArray(reinterpret_cast<const char*>(reply.data()), reply.size()), request.senderAddress(),
                        request.senderPort());
    EXPECT_TRUE(waitUntil([&] { return form.meaningLine->accessibleName() == exchange.meaning; }))
        << form.meaningLine->accessibleName().toStdString();
  }
  // The files that could not be read are named where the user looks: the tooltip of the line...
  const QString tooltip = form.meaningLine->toolTip();
  for (const char* file : {"broken.txt", "empty.mib", "garbage.bin", "README", "PELLINOR-MISSING-IMPORT-MIB"})
    EXPECT_TRUE(tooltip.contains(file)) << file << " in " << tooltip.toStdString();
  EXPECT_TRUE(tooltip.contains("PELLINOR-NOWHERE-MIB")) << "says why";
  // ... and a name that stays unknown.
  form.Text3->setText("testFanStat.0");
  form.Command1->click();
  EXPECT_TRUE(form.Text4->toPlainText().startsWith("No MIB object is named \"testFanStat\". 5 MIB file(s) could not be read in full: "))
      << form.Text4->toPlainText().toStdString();
}

// The user's modules are in the MIB tree as libsmi read them, beside the built-in ones: their
// definitions as written, a deprecated object marked; the files that could not be read cost
// nothing else.
TEST_F(MibFiles, TheTreeHoldsTheUsersModulesWithTheirDefinitions) {
  Form1 form;
  showAndWaitForTheMibFiles(form);
  form.showMibTree();
  MibTreeWindow* tree = form.mibTree();
  ASSERT_NE(tree, nullptr);
  const MibTree& names = tree->model().tree();
  tree->findText(QStringLiteral("PELLINOR-DETAILS-MIB::detailsLevel"));
  tree->findBox->returnPressed();
  const QString details = tree->details->toPlainText();
  for (const char* line : {"PELLINOR-DETAILS-MIB::detailsLevel\n", "\nSYNTAX: DetailsLevel (INTEGER) (0..10000)\n",
                           "\nDISPLAY-HINT: \"d-2\"\n", "\nMAX-ACCESS: read-write\n", "\nUNITS: \"hundredths of a volt\"\n",
                           "\n  A write takes effect at once:\n", "\n    - a lower level slows the fan,\n",
                           "\nREFERENCE:\n  Pellinor's notes, section 4.1.\n"})
    EXPECT_TRUE(details.contains(QLatin1String(line))) << line << " in\n" << details.toStdString();
  Arcs limit;
  ASSERT_TRUE(parseDottedArcs("1.3.6.1.4.1.99987.1.2", limit));
  ASSERT_NE(names.at(limit), MibTree::kNone);
  EXPECT_TRUE(names.node(names.at(limit)).deprecated);
  // The vendor module read before, and the standard ones, side by side.
  for (const char* object : {"1.3.6.1.4.1.99998.1.1", "1.3.6.1.2.1.2.2.1.10"}) {
    Arcs oid;
    ASSERT_TRUE(parseDottedArcs(object, oid));
    EXPECT_NE(names.at(oid), MibTree::kNone) << object;
  }
}

TEST_F(MibFiles, AFolderModuleReplacesTheBuiltInOneOfTheSameName) {
  QFile own(mibs + "/SNMPv2-MIB");
  ASSERT_TRUE(own.open(QIODevice::WriteOnly));
  own.write("SNMPv2-MIB DEFINITIONS ::= BEGIN\nIMPORTS mib-2 FROM SNMPv2-SMI;\n"
            "system OBJECT IDENTIFIER ::= { mib-2 1 }\nsiteOnlyThing OBJECT IDENTIFIER ::= { system 77 }\nEND\n");
  own.close();
  Form1 form;
  showAndWaitForTheMibFiles(form);
  form.Text3->setText("sysDescr.0");
  form.Command1->click();
  EXPECT_TRUE(form.Text4->toPlainText().startsWith("No MIB object is named \"sysDescr\".")) << "the built-in module is replaced";
  form.Text3->setText("siteOnlyThing.0");
  form.Command1->click();
  EXPECT_FALSE(form.Text4->toPlainText().startsWith("No MIB object")) << form.Text4->toPlainText().toStdString();
}

TEST_F(MibFiles, AReaderThatCrashesOrHangsCostsOnlyAMessage) {
  const std::pair<const char*, const char*> readers[] = {
      {"printf 'R\\t%s\\n' \"$HOME/.snmp/mibs/broken.txt\"; kill -SEGV $$", "the MIB reader crashed or ran out of memory"},
      {"sleep 30", "took longer than 0.5 seconds"},
  };
  for (const auto& [script, said] : readers) {
    useReader(script);
    Form1 form;
    form.mibLoader->setTimeLimit(500);
    const int longestStall = showAndWaitForTheMibFiles(form);
    EXPECT_LT(longestStall, 250);
    EXPECT_TRUE(form.mibLoader->problems().join('\n').contains(said)) << form.mibLoader->problems().join('\n').toStdString();
    EXPECT_TRUE(form.meaningLine->toolTip().contains(said)) << "said where the user looks, before any answer";
    form.Text3->setText("sysDescr.0");  // the built-in names keep working
    form.Command1->click();
    EXPECT_FALSE(form.Text4->toPlainText().startsWith("No MIB object")) << form.Text4->toPlainText().toStdString();
  }
}

// A reader that dies while it writes out one module's objects, after every file was read,
// blames that module's file and no other; run again without it, the rest is read.
TEST_F(MibFiles, AReaderThatDiesWritingAModuleBlamesExactlyItsFile) {
  useReader(
      "case \"$*\" in *--skip*) printf 'R\\t%s\\nL\\t%s\\tWRITTEN-MIB\\nW\\t%s\\nM\\tWRITTEN-MIB\\n"
      "O\\t1.3.6.1.4.1.99995.1\\twrittenThing\\tscalar\\tINTEGER\\t\\t\\nD\\n' \"$HOME/.snmp/mibs/good.mib\" "
      "\"$HOME/.snmp/mibs/good.mib\" \"$HOME/.snmp/mibs/good.mib\"; exit 0;; esac\n"
      "printf 'R\\t%s\\nR\\t%s\\nW\\t%s\\n' \"$HOME/.snmp/mibs/half.mib\" \"$HOME/.snmp/mibs/good.mib\" "
      "\"$HOME/.snmp/mibs/half.mib\"; kill -SEGV $$");
  Form1 form;
  showAndWaitForTheMibFiles(form);
  const QString problems = form.mibLoader->problems().join('\n');
  EXPECT_TRUE(problems.contains("half.mib: the MIB reader crashed")) << problems.toStdString();
  EXPECT_FALSE(problems.contains("good.mib")) << problems.toStdString();
  form.Text3->setText("writtenThing.0");
  form.Command1->click();
  EXPECT_FALSE(form.Text4->toPlainText().startsWith("No MIB object")) << form.Text4->toPlainText().toStdString();
}

TEST_F(MibFiles, AReaderThatFailsAfterItsDoneLineBlamesNoFile) {
  // What a reader writes when it has read one vendor module and every file after it.
  const QString finished =
      "printf 'R\\t%s\\nL\\t%s\\tLATE-FAIL-MIB\\nR\\t%s\\nM\\tLATE-FAIL-MIB\\n"
      "O\\t1.3.6.1.4.1.99996.1\\tlateFailThing\\tscalar\\tINTEGER\\t\\t\\nD\\n' "
      "\"$HOME/.snmp/mibs/late.mib\" \"$HOME/.snmp/mibs/late.mib\" \"$HOME/.snmp/mibs/innocent.mib\"; ";
  const std::pair<const char*, const char*> endings[] = {
      {"exit 1", "The MIB reader failed (exit 1) after it had read every file"},
      {"kill -SEGV $$", "The MIB reader crashed after it had read every file"},
  };
  for (const auto& [ending, said] : endings) {
    useReader(finished + ending);
    Form1 form;
    showAndWaitForTheMibFiles(form);
    EXPECT_EQ(form.mibLoader->problems().join('\n').toStdString(),
              std::string(said) + "; what it read is used. This is a fault of the reader, not of a MIB file.")
        << ending;
    form.Text3->setText("lateFailThing.0");  // what it wrote before failing counts
    form.Command1->click();
    EXPECT_FALSE(form.Text4->toPlainText().startsWith("No MIB object")) << ending << ": " << form.Text4->toPlainText().toStdString();
  }
}

TEST_F(MibFiles, ANameTypedWhileTheFilesAreReadSaysSo) {
  useReader("sleep 3; echo D");
  Form1 form;
  form.show();
  QTest::qWait(200);
  ASSERT_TRUE(form.mibLoader->loading());
  form.Text3->setText("testFanState.0");
  form.Command1->click();
  EXPECT_EQ(form.Text4->toPlainText(),
            "No MIB object is named \"testFanState\". MIB files are still being read; try again in a moment.");
}

}  // namespace
}  // namespace pellinor
