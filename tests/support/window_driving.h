// Driving the real window in tests: let the event loop run until something holds, and press
// "Conn" until the responses box says something.
#pragma once

#include <QString>
#include <QTest>

#include "window/form1.h"
#include "window/snmpv3_dialog.h"

namespace pellinor::testing {

// Lets the event loop run until `done` holds or the time is up; says whether it holds.
template <typename Done>
bool waitUntil(Done done, int timeoutMs = 5000) {
  for (int waited = 0; !done() && waited < timeoutMs; waited += 10) QTest::qWait(10);
  return done();
}

// Waits until the responses box says something (an answer, an error, a refusal).
inline QString pressConn(Form1& form, int timeoutMs = 5000) {
  form.Command1->click();
  waitUntil([&] { return !form.Text4->toPlainText().isEmpty(); }, timeoutMs);
  return form.Text4->toPlainText();
}

}  // namespace pellinor::testing
