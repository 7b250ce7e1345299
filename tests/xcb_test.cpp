// What only a real X11 display shows: its clipboard and primary selection, and a keyboard state
// that the X server keeps. Run on the xcb platform under Xvfb.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTest>
#include <QTextBlock>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <functional>

#include "support/drop.h"
#include "window/form1.h"

namespace pellinor {
namespace {

class OnX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run with QT_QPA_PLATFORM=xcb under Xvfb";
    form.show();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  }
  // Nobody owns the clipboard or the selection, as on a fresh login.
  static void emptyClipboardAndSelection() {
    QApplication::clipboard()->clear(QClipboard::Clipboard);
    QApplication::clipboard()->clear(QClipboard::Selection);
    QTest::qWait(50);
  }
  void dropOnResponses(QMimeData& data) { testing::dropOn(form.Text4->viewport(), data, QPoint(10, 10)); }

  Form1 form;
};

TEST_F(OnX11, PastingIntoTheResponsesBoxFromAnEmptyClipboardOrSelectionInsertsNothing) {
  const std::pair<const char*, std::function<void()>> gestures[] = {
      {"Ctrl+V", [&] { QTest::keyClick(form.Text4, Qt::Key_V, Qt::ControlModifier); }},
      {"Shift+Insert", [&] { QTest::keyClick(form.Text4, Qt::Key_Insert, Qt::ShiftModifier); }},
      {"middle click", [&] { QTest::mouseClick(form.Text4->viewport(), Qt::MiddleButton, {}, QPoint(10, 10)); }},
      {"a drop without text", [&] { QMimeData nothing; dropOnResponses(nothing); }},
  };
  for (const auto& [gesture, run] : gestures) {
    form.Text4->setPlainText("kept");
    form.Text4->setFocus();
    emptyClipboardAndSelection();
    run();
    EXPECT_EQ(form.Text4->toPlainText(), "kept") << gesture;
  }
}

TEST_F(OnX11, TextOnTheClipboardOrInTheSelectionIsPastedAsPlainText) {
  const std::pair<const char*, std::function<void()>> gestures[] = {
      {"Ctrl+V",
       [&] {
         QApplication::clipboard()->setText("from the clipboard");
         QTest::keyClick(form.Text4, Qt::Key_V, Qt::ControlModifier);
       }},
      {"middle click",
       [&] {
         QApplication::clipboard()->setText("from the clipboard", QClipboard::Selection);
         QTest::mouseClick(form.Text4->viewport(), Qt::MiddleButton, {}, QPoint(10, 10));
       }},
      {"rich text by Shift+Insert",
       [&] {
         auto* rich = new QMimeData;
         rich->setHtml("<b>from the clipboard</b>");
         rich->setText("from the clipboard");
         QApplication::clipboard()->setMimeData(rich);
         QTest::keyClick(form.Text4, Qt::Key_Insert, Qt::ShiftModifier);
       }},
      {"a drop",
       [&] {
         QMimeData text;
         text.setText("from the clipboard");
         dropOnResponses(text);
       }},
  };
  for (const auto& [gesture, run] : gestures) {
    form.Text4->clear();
    form.Text4->setFocus();
    run();
    EXPECT_EQ(form.Text4->toPlainText(), "from the clipboard") << gesture;
    for (QTextBlock::iterator it = form.Text4->document()->firstBlock().begin(); !it.atEnd(); ++it)
      EXPECT_EQ(it.fragment().charFormat().fontWeight(), QFont::Normal) << gesture << ": inserted as plain text";
  }
}

// The release of Shift still carries Shift on X11; the press after it, made by a screen reader
// with nothing held, must ask plainly. The X server, asked, knows that no key is down.
TEST_F(OnX11, APressWithoutInputEventsAfterShiftSpaceAsksPlainly) {
  QUdpSocket agent;
  ASSERT_TRUE(agent.bind(QHostAddress::LocalHost, 0));
  Form1 window(agent.localPort());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.Command1->setFocus();
  QTest::keyClick(window.Command1, Qt::Key_Space, Qt::ShiftModifier);
  window.Command1->click();
  QTest::qWait(150);
  std::vector<int> tags;
  while (agent.hasPendingDatagrams()) tags.push_back(static_cast<std::uint8_t>(agent.receiveDatagram().data().at(13)));
  EXPECT_EQ(tags, (std::vector<int>{0xA1, 0xA0}));
}

}  // namespace
}  // namespace pellinor
