// A kept SNMPv3 agent chosen and asked, against the same agent asked with its passphrases typed:
// from the choice (or the settings' OK) to the value shown, against a private snmpd on loopback,
// authPriv. The kept keys are already localized: choosing costs no key derivation, where the
// passphrases cost two (RFC 3414's million-octet hash each). The keyring is one in memory, so
// that only the window's own work is measured.
//
// Usage: kept_press_bench [ROUNDS]   (default 40)
#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "support/memory_keyring.h"
#include "support/test_agent.h"
#include "support/window_driving.h"
#include "window/form1.h"

using namespace pellinor;
using namespace pellinor::testing;

namespace {

constexpr const char* kDescr = "Kept press bench agent";

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Waits for the value, in microseconds since `clock` started; negative if it did not come.
double untilValue(Form1& form, const QElapsedTimer& clock) {
  while (!form.Text4->toPlainText().startsWith(kDescr)) {
    if (clock.elapsed() > 5000) return -1;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  return static_cast<double>(clock.nsecsElapsed()) / 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 40;
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
  TestAgent agent({.sysDescr = kDescr, .usmUsers = {"bench SHA \"bench auth pass\" AES \"bench priv pass\""}});
  auto keyring = std::make_shared<MemoryKeyringState>();

  // Kept once, as the user would.
  {
    Form1 form(agent.port());
    form.keeper->useKeyring(std::make_unique<MemoryKeyring>(keyring));
    form.show();
    Snmpv3Dialog* dialog = chooseSnmpV3(form);
    fillSettings(dialog, {"SHA-1", "bench auth pass", "AES-128", "bench priv pass"});
    form.Text2->setText("bench");
    if (pressConn(form) != kDescr) return std::fprintf(stderr, "kept-press: the agent did not answer\n"), 1;
    form.keepAgent("bench");
    waitUntil([&] { return form.Text4->toPlainText().contains("Kept \"bench\""); });
  }

  std::vector<double> typed, kept;
  for (int round = 0; round < rounds; ++round) {
    // Each a window of its own, as a start of the program: nothing learnt of the agent before.
    {
      Form1 form(agent.port());
      form.keeper->useKeyring(std::make_unique<MemoryKeyring>(keyring));
      form.show();
      Snmpv3Dialog* dialog = chooseSnmpV3(form);
      form.Text2->setText("bench");
      dialog->authProtocolBox->setCurrentText("SHA-1");
      dialog->privProtocolBox->setCurrentText("AES-128");
      QTest::keyClicks(dialog->authPassphraseBox, "bench auth pass");
      QTest::keyClicks(dialog->privPassphraseBox, "bench priv pass");
      form.Text4->clear();
      QElapsedTimer clock;
      clock.start();
      dialog->accept();
      form.Command1->click();
      typed.push_back(untilValue(form, clock));
    }
    {
      Form1 form(agent.port());
      form.keeper->useKeyring(std::make_unique<MemoryKeyring>(keyring));
      form.show();
      waitUntil([&] { return !form.keeper->agents().empty(); });
      const std::string id = form.keeper->agents().front().id;
      form.Text4->clear();
      QElapsedTimer clock;
      clock.start();
      form.chooseKeptAgent(id);
      while (!form.Text4->toPlainText().contains("Press Conn") && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
      form.Text4->clear();
      form.Command1->click();
      kept.push_back(untilValue(form, clock));
    }
  }
  if (std::ranges::any_of(typed, [](double t) { return t < 0; }) || std::ranges::any_of(kept, [](double t) { return t < 0; }))
    return std::fprintf(stderr, "kept-press: an answer did not come\n"), 1;
  const double t = median(typed), k = median(kept);
  std::printf("kept-press: %d rounds, SNMPv3 authPriv (SHA-1, AES-128), discovery included: passphrases typed, OK to "
              "value median %.0f us; kept agent chosen, choice to value median %.0f us: kept/typed %.3f\n",
              rounds, t, k, k / t);
  return 0;
}
