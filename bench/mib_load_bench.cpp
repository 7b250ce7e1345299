// Reading the user's MIB files in the background. Prints the time from the window shown to the
// names being usable, and the longest the window's event loop went without turning meanwhile.
//
// Usage: mib_load_bench [MODULES]            generated modules in ~/.snmp/mibs (default 1000)
//        mib_load_bench --vendor [MODULES]   generated vendor modules that import standard
//                                            modules (default 200), beside net-snmp's own files
//                                            in /usr/share/snmp/mibs where they are installed
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "generated_mibs.h"
#include "window/form1.h"

using namespace pellinor;

namespace {

// A vendor's module as they come: in a file not named after it, importing conventions and
// objects from standard modules whose text no folder holds.
QByteArray vendorModule(int n) {
  // The first arg fills every %1 and the second fills %2. Module 7 becomes VENDOR7-MIB under
  // enterprises 300007, while generatedModule counts from 200000.
  QByteArray text = QStringLiteral(
                        "VENDOR%1-MIB DEFINITIONS ::= BEGIN\n"
                        "IMPORTS MODULE-IDENTITY, OBJECT-TYPE, Counter32, enterprises FROM SNMPv2-SMI\n"
                        "        ifIndex, InterfaceIndex FROM IF-MIB\n"
                        "        SnmpAdminString FROM SNMP-FRAMEWORK-MIB\n"
                        "        InetAddressType, InetAddress FROM INET-ADDRESS-MIB\n"
                        "        PhysicalClass FROM ENTITY-MIB;\n"
                        "vendor%1 MODULE-IDENTITY LAST-UPDATED \"202612130000Z\" ORGANIZATION \"v\" CONTACT-INFO \"v\"\n"
                        "  DESCRIPTION \"v\" REVISION \"202612130000Z\" DESCRIPTION \"v\" ::= { enterprises %2 }\n"
                        "vendor%1Table OBJECT-TYPE SYNTAX SEQUENCE OF Vendor%1Entry MAX-ACCESS not-accessible\n"
                        "  STATUS current DESCRIPTION \"t\" ::= { vendor%1 1 }\n"
                        "vendor%1Entry OBJECT-TYPE SYNTAX Vendor%1Entry MAX-ACCESS not-accessible STATUS current\n"
                        "  DESCRIPTION \"e\" INDEX { ifIndex } ::= { vendor%1Table 1 }\n"
                        "Vendor%1Entry ::= SEQUENCE { vendor%1Alias SnmpAdminString, vendor%1AddrType InetAddressType,\n"
                        "  vendor%1Addr InetAddress, vendor%1Peer InterfaceIndex, vendor%1Class PhysicalClass,\n"
                        "  vendor%1Packets Counter32 }\n")
                        .arg(n)
                        .arg(300000 + n)
                        .toUtf8();
  // Names, types and order repeat the SEQUENCE above; change the two together.
  const char* const columns[][2] = {{"Alias", "SnmpAdminString"}, {"AddrType", "InetAddressType"},
                                    {"Addr", "InetAddress"},       {"Peer", "InterfaceIndex"},
                                    {"Class", "PhysicalClass"},    {"Packets", "Counter32"}};
  // Raised before use, so Alias gets 1 and Packets 6. The table is indexed by the imported
  // ifIndex, so no column number is set aside for an index, unlike in generatedModule, whose
  // columns start at 2.
  int column = 0;
  for (const auto& [name, syntax] : columns)
    text += QStringLiteral("vendor%1%2 OBJECT-TYPE SYNTAX %3 MAX-ACCESS read-only STATUS current\n"
                           "  DESCRIPTION \"c\" ::= { vendor%1Entry %4 }\n")
                .arg(n)
                .arg(QLatin1String(name))
                .arg(QLatin1String(syntax))
                .arg(++column)
                .toUtf8();
  return text + "END\n";
}

}  // namespace

// The files and environment variables are put in place first, then the application and the window
// are made, so that both start with them. The exit code tells whether reading finished and the
// names resolve; missed time targets are only printed.
int main(int argc, char** argv) {
  // Has to come before QApplication, which picks its platform when it is made. A platform set by
  // the caller is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const bool vendor = argc > 1 && std::strcmp(argv[1], "--vendor") == 0;
  // vendor counts as 0 or 1 and shifts the argument: "--vendor 50" reads argv[2] and gives 50,
  // "--vendor" alone gives 200, and no argument gives 1000.
  const int modules = argc > 1 + vendor ? std::atoi(argv[1 + vendor]) : vendor ? 200 : 1000;
  // Declared before the window, so the folder is removed only after the window is gone.
  QTemporaryDir home;
  QDir(home.path()).mkpath(".snmp/mibs");
  for (int n = 0; n < modules; ++n) {
    // A vendor file such as vnd7.my holds VENDOR7-MIB, so its name does not tell the module. A
    // generated file is named exactly after its module.
    QFile file(vendor ? QStringLiteral("%1/.snmp/mibs/vnd%2.my").arg(home.path()).arg(n)
                      : QStringLiteral("%1/.snmp/mibs/GEN%2-MIB").arg(home.path()).arg(n));
    if (!file.open(QIODevice::WriteOnly)) return 1;
    // The file is closed at the end of each turn, so its text is on disk before the window exists.
    file.write(vendor ? vendorModule(n) : generatedModule(n));
  }
  // Points the home folder at the generated files, so that the real user's modules neither add to
  // the time nor cause reports.
  qputenv("HOME", home.path().toUtf8());
  // One file stands for the whole net-snmp set. Without it the vendor run still goes ahead, and
  // the printed line says so.
  const bool netSnmp = vendor && QFile::exists(QStringLiteral("/usr/share/snmp/mibs/UCD-SNMP-MIB.txt"));
  if (netSnmp) {
    QFile conf(home.path() + "/smi.conf");
    if (!conf.open(QIODevice::WriteOnly)) return 1;
    conf.write("path :/usr/share/snmp/mibs\n");
    conf.close();
    qputenv("PELLINOR_SMI_CONF", conf.fileName().toUtf8());
  } else {
    // Reads as an empty configuration, so that the machine's own search path adds no files.
    qputenv("PELLINOR_SMI_CONF", "/dev/null");
  }
  QApplication app(argc, argv);

  Form1 form;
  QElapsedTimer sinceShown, sinceLastTurn;
  // doneMs stays at -1 until reading finishes, which ends the wait below and later tells a timeout
  // from a result.
  qint64 longestStall = 0, doneMs = -1;
  QTimer tick;
  // restart() returns the milliseconds since the previous tick. If the window's thread is busy for
  // 30 ms, the next tick comes late and records about 30; an idle loop gives about 1.
  QObject::connect(&tick, &QTimer::timeout, [&] { longestStall = std::max(longestStall, sinceLastTurn.restart()); });
  // Connected before the window is shown and the loop turns, so that the signal is not missed.
  QObject::connect(form.mibLoader, &MibLoader::finished, [&] { doneMs = sinceShown.elapsed(); });
  form.show();
  // Both clocks start after show() returns, so the work inside that call counts neither as reading
  // time nor as a stall.
  sinceShown.start();
  sinceLastTurn.start();
  // The tick also wakes the wait below, so the limit of 120 seconds is checked even when nothing
  // else happens.
  tick.start(1);
  while (doneMs < 0 && sinceShown.elapsed() < 120000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  // Keep turning a moment longer: the last handover happens on the window's thread.
  const qint64 until = sinceShown.elapsed() + 200;
  while (sinceShown.elapsed() < until) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);

  // Presses Conn and reads the box at once, without turning the event loop. Only a text starting
  // with "No MIB" counts as unresolved, so no agent has to answer.
  const auto resolves = [&](const QString& name) {
    form.Text3->setText(name);
    form.Command1->click();
    return !form.Text4->toPlainText().startsWith(QLatin1String("No MIB"));
  };
  if (vendor) {
    // The last module stands for them all, 199 of the default 200, through a column whose type is
    // imported. The net-snmp name is tried only where those files were found.
    const bool named = resolves(QStringLiteral("vendor%1Class.1").arg(modules - 1)) &&
                       (!netSnmp || resolves(QStringLiteral("UCD-SNMP-MIB::memTotalReal.0")));
    const QStringList problems = form.mibLoader->problems();
    std::printf("mib files: %d vendor modules importing standard ones%s read in the background in %lld ms (target at "
                "most 2000); names %s; %lld file(s) reported\n",
                modules, netSnmp ? ", beside net-snmp's 13 files," : " (net-snmp's files not installed)",
                static_cast<long long>(doneMs), named ? "resolve" : "do NOT resolve",
                static_cast<long long>(problems.size()));
    for (const QString& problem : problems) std::printf("mib files:   %s\n", qPrintable(problem));
    std::printf("mib files: longest event-loop stall while reading %lld ms (target at most 50)\n",
                static_cast<long long>(longestStall));
    // A single reported file fails this run, even when the names resolve.
    return doneMs >= 0 && named && problems.isEmpty() ? 0 : 1;
  }
  // With the default 1000 modules this asks for gen999Col3.1.
  const bool named = resolves(QStringLiteral("gen%1Col3.1").arg(modules - 1));
  std::printf("mib files: %d generated modules read in the background in %lld ms; the last module's names %s\n", modules,
              static_cast<long long>(doneMs), named ? "resolve" : "do NOT resolve");
  std::printf("mib files: longest event-loop stall while reading %lld ms (target at most 50)\n",
              static_cast<long long>(longestStall));
  // Unlike the vendor run, this one does not consult the loader's list of problems.
  return doneMs >= 0 && named ? 0 : 1;
}
