// Driving the real window in tests: let the event loop run until something holds, choose and
// fill in SNMPv3's settings, and press "Conn" until the responses box says something.
#pragma once

#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QString>
#include <QTest>

#include "window/form1.h"
#include "window/snmpv3_dialog.h"

namespace pellinor::testing {

// The widget of this kind with this accessible name, as a screen reader finds it; null if none.
template <typename Widget>
Widget* named(QWidget* window, const QString& name) {
  for (Widget* widget : window->findChildren<Widget*>())
    if (widget->accessibleName() == name) return widget;
  return nullptr;
}

// Lets the event loop run until `done` holds or the time is up; says whether it holds.
template <typename Done>
bool waitUntil(Done done, int timeoutMs = 5000) {
  for (int waited = 0; !done() && waited < timeoutMs; waited += 10) QTest::qWait(10);
  return done();
}

struct V3Choice {
  const char* auth = "SHA-1";
  QString authPassphrase;
  const char* priv = "AES-128";
  QString privPassphrase;
  QString context{};
};

// Chooses SNMPv3 with the keyboard, as a user would, which opens the settings.
inline Snmpv3Dialog* chooseSnmpV3(Form1& form) {
  form.versionBox->setFocus();
  if (form.versionBox->currentText() == "SNMPv3") {
    // Chosen again from the open list.
    form.versionBox->showPopup();
    QTest::keyClick(form.versionBox->view(), Qt::Key_Return);
  }
  while (form.versionBox->currentText() != "SNMPv3") QTest::keyClick(form.versionBox, Qt::Key_Down);
  waitUntil([&] { return form.snmpv3Dialog && form.snmpv3Dialog->isVisible(); }, 2000);
  return form.snmpv3Dialog;
}

// Fills in fresh settings and presses OK; false if the dialog stayed open.
inline bool fillSettings(Snmpv3Dialog* dialog, const V3Choice& choice) {
  // Fresh settings: keys kept from before would stand in for a passphrase left empty.
  if (dialog->forgetButton->isEnabled()) QTest::mouseClick(dialog->forgetButton, Qt::LeftButton);
  dialog->authProtocolBox->setCurrentText(choice.auth);
  dialog->privProtocolBox->setCurrentText(choice.priv);
  dialog->authPassphraseBox->clear();
  QTest::keyClicks(dialog->authPassphraseBox, choice.authPassphrase);
  dialog->privPassphraseBox->clear();
  QTest::keyClicks(dialog->privPassphraseBox, choice.privPassphrase);
  dialog->contextNameBox->setText(choice.context);
  QTest::mouseClick(dialog->buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
  return !dialog->isVisible();
}

// Waits until the responses box says something (an answer, an error, a refusal).
inline QString pressConn(Form1& form, int timeoutMs = 5000) {
  form.Command1->click();
  waitUntil([&] { return !form.Text4->toPlainText().isEmpty(); }, timeoutMs);
  return form.Text4->toPlainText();
}

}  // namespace pellinor::testing
