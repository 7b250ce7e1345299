// Reading the user's MIB files in the background: 1,000 generated modules in ~/.snmp/mibs. Prints
// the time from the window shown to the names being usable, and the longest the window's event
// loop went without turning meanwhile.
//
// Usage: mib_load_bench [MODULES]   (default 1000)
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "window/form1.h"

using namespace pellinor;

namespace {

// A module of its own making, under an enterprise arc of its own: a table of enumerations,
// counters and text, as a vendor's modules hold.
QByteArray generatedModule(int n) {
  QByteArray text = QStringLiteral(
                        "GEN%1-MIB DEFINITIONS ::= BEGIN\n"
                        "IMPORTS MODULE-IDENTITY, OBJECT-TYPE, Counter32, Integer32, enterprises FROM SNMPv2-SMI\n"
                        "        DisplayString FROM SNMPv2-TC;\n"
                        "gen%1 MODULE-IDENTITY LAST-UPDATED \"202612130000Z\" ORGANIZATION \"g\" CONTACT-INFO \"g\"\n"
                        "  DESCRIPTION \"g\" REVISION \"202612130000Z\" DESCRIPTION \"g\" ::= { enterprises %2 }\n"
                        "gen%1Table OBJECT-TYPE SYNTAX SEQUENCE OF Gen%1Entry MAX-ACCESS not-accessible STATUS current\n"
                        "  DESCRIPTION \"t\" ::= { gen%1 1 }\n"
                        "gen%1Entry OBJECT-TYPE SYNTAX Gen%1Entry MAX-ACCESS not-accessible STATUS current\n"
                        "  DESCRIPTION \"e\" INDEX { gen%1Index } ::= { gen%1Table 1 }\n"
                        "Gen%1Entry ::= SEQUENCE { gen%1Index Integer32")
                        .arg(n)
                        .arg(200000 + n)
                        .toUtf8();
  constexpr int kColumns = 18;
  for (int c = 1; c <= kColumns; ++c) text += QStringLiteral(", gen%1Col%2 Counter32").arg(n).arg(c).toUtf8();
  text += QStringLiteral(" }\ngen%1Index OBJECT-TYPE SYNTAX Integer32 (1..65535) MAX-ACCESS not-accessible STATUS current\n"
                         "  DESCRIPTION \"i\" ::= { gen%1Entry 1 }\n")
              .arg(n)
              .toUtf8();
  for (int c = 1; c <= kColumns; ++c)
    text += QStringLiteral("gen%1Col%2 OBJECT-TYPE SYNTAX Counter32 MAX-ACCESS read-only STATUS current\n"
                           "  DESCRIPTION \"c\" ::= { gen%1Entry %3 }\n")
                .arg(n)
                .arg(c)
                .arg(c + 1)
                .toUtf8();
  return text + "END\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const int modules = argc > 1 ? std::atoi(argv[1]) : 1000;
  QTemporaryDir home;
  QDir(home.path()).mkpath(".snmp/mibs");
  for (int n = 0; n < modules; ++n) {
    QFile file(QStringLiteral("%1/.snmp/mibs/GEN%2-MIB").arg(home.path()).arg(n));
    if (!file.open(QIODevice::WriteOnly)) return 1;
    file.write(generatedModule(n));
  }
  qputenv("HOME", home.path().toUtf8());
  qputenv("PELLINOR_SMI_CONF", "/dev/null");
  QApplication app(argc, argv);

  Form1 form;
  QElapsedTimer sinceShown, sinceLastTurn;
  qint64 longestStall = 0, doneMs = -1;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] { longestStall = std::max(longestStall, sinceLastTurn.restart()); });
  QObject::connect(form.mibLoader, &MibLoader::finished, [&] { doneMs = sinceShown.elapsed(); });
  form.show();
  sinceShown.start();
  sinceLastTurn.start();
  tick.start(1);
  while (doneMs < 0 && sinceShown.elapsed() < 120000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  // Keep turning a moment longer: the last handover happens on the window's thread.
  const qint64 until = sinceShown.elapsed() + 200;
  while (sinceShown.elapsed() < until) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);

  form.Text3->setText(QStringLiteral("gen%1Col3.1").arg(modules - 1));
  form.Command1->click();
  const bool named = !form.Text4->toPlainText().startsWith(QLatin1String("No MIB object"));
  std::printf("mib files: %d generated modules read in the background in %lld ms; the last module's names %s\n", modules,
              static_cast<long long>(doneMs), named ? "resolve" : "do NOT resolve");
  std::printf("mib files: longest event-loop stall while reading %lld ms (target at most 50)\n",
              static_cast<long long>(longestStall));
  return doneMs >= 0 && named ? 0 : 1;
}
