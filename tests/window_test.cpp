// The window as a person sees and handles it, on Qt's offscreen platform.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QNetworkDatagram>
#include <QClipboard>
#include <QUdpSocket>
#include <functional>
#include <map>
#include <vector>

#include "support/answers.h"
#include "window/form1.h"

namespace pellinor {
namespace {

TEST(Window, CaptionsAndInitialTexts) {
  Form1 form;
  EXPECT_EQ(form.windowTitle(), "Pellinor");
  EXPECT_EQ(form.Label1->text(), "IP Address");
  EXPECT_EQ(form.Label2->text(), "Community String");
  EXPECT_EQ(form.Label3->text(), "OID");
  EXPECT_EQ(form.Label4->text(), "Responses");
  EXPECT_EQ(form.Command1->text(), "Conn");
  EXPECT_EQ(form.Text7->text(), "127.0.0.1");
  EXPECT_EQ(form.Text2->text(), "public");
  EXPECT_EQ(form.Text3->text(), "1.3.6.1.2.1.1.1.0");
  EXPECT_EQ(form.Text4->toPlainText(), "");
}

TEST(Window, GeometryInPixelsAtNinetySixDpi) {
  Form1 form;
  form.show();
  EXPECT_EQ(form.size(), QSize(443, 191));
  const std::pair<QWidget*, QRect> boxes[] = {
      {form.Label1, QRect(8, 8, 113, 17)},   {form.Text7, QRect(8, 24, 105, 19)},
      {form.Text2, QRect(120, 24, 97, 19)},  {form.Text3, QRect(224, 24, 161, 19)},
      {form.Command1, QRect(392, 24, 41, 17)}, {form.Label4, QRect(8, 56, 105, 17)},
      {form.Text4, QRect(8, 72, 425, 113)}};
  for (const auto& [widget, rect] : boxes) EXPECT_EQ(widget->geometry(), rect) << widget->objectName().toStdString();
  // These two size themselves to their captions; only where they stand is fixed.
  EXPECT_EQ(form.Label2->pos(), QPoint(120, 8));
  EXPECT_EQ(form.Label3->pos(), QPoint(392, 8));
  EXPECT_LE(form.Label3->geometry().right(), 442) << "the OID caption stays inside the window";
}

TEST(Window, FixedSizeWithoutMaximize) {
  Form1 form;
  EXPECT_EQ(form.minimumSize(), QSize(443, 191));
  EXPECT_EQ(form.maximumSize(), QSize(443, 191));
  EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(form.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
}

TEST(Window, VerdanaAtEightAndAQuarterPoints) {
  Form1 form;
  EXPECT_EQ(form.Text3->font().family(), "Verdana");
  EXPECT_DOUBLE_EQ(form.Command1->font().pointSizeF(), 8.25);
  EXPECT_FALSE(form.Text4->font().bold() || form.Text4->font().italic() || form.Text4->font().underline());
}

TEST(Window, ResponsesBoxIsMultiLineEditableWithoutScrollBars) {
  Form1 form;
  EXPECT_FALSE(form.Text4->isReadOnly());
  EXPECT_EQ(form.Text4->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(form.Text4->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(form.Text4->lineWrapMode(), QPlainTextEdit::WidgetWidth);
}

TEST(Window, EachBoxIsAnnouncedByItsCaption) {
  Form1 form;
  EXPECT_EQ(form.Text7->accessibleName(), "IP Address");
  EXPECT_EQ(form.Text2->accessibleName(), "Community String");
  EXPECT_EQ(form.Text3->accessibleName(), "OID");
  EXPECT_EQ(form.Text4->accessibleName(), "Responses");
}

TEST(Window, TabMovesAddressCommunityOidConnVersionWalkResponses) {
  Form1 form;
  form.show();
  QApplication::setActiveWindow(&form);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  form.Text7->setFocus();
  const QWidget* expected[] = {form.Text2,      form.Text3, form.Command1, form.versionBox,
                               form.walkButton, form.watchButton, form.mibTreeButton, form.Text4, form.Text7};
  for (const QWidget* next : expected) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), next) << "after Tab";
  }
}

// The version list: SNMPv1 at start, then SNMPv2c and SNMPv3; in the caption row's free space, over no other
// control; named for a screen reader; chosen and opened from the keyboard.
TEST(Window, TheVersionListStandsAboveTheOidBoxAndWorksFromTheKeyboard) {
  Form1 form;
  form.show();
  QApplication::setActiveWindow(&form);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  QComboBox* list = form.versionBox;
  ASSERT_EQ(list->count(), 3);
  EXPECT_EQ(list->itemText(0), "SNMPv1");
  EXPECT_EQ(list->itemText(1), "SNMPv2c");
  EXPECT_EQ(list->itemText(2), "SNMPv3");
  EXPECT_EQ(list->currentText(), "SNMPv1");
  EXPECT_EQ(list->accessibleName(), "SNMP version");
  EXPECT_TRUE(form.rect().contains(list->geometry()));
  EXPECT_LE(list->geometry().bottom(), form.Text3->geometry().top() - 1) << "above the OID box";
  for (QWidget* other : form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (other == list || !other->isVisible()) continue;
    EXPECT_FALSE(list->geometry().intersects(other->geometry())) << other->metaObject()->className() << " "
                                                                 << other->accessibleName().toStdString();
  }
  list->setFocus();
  QTest::keyClick(list, Qt::Key_Down);
  EXPECT_EQ(list->currentText(), "SNMPv2c");
  QTest::keyClick(list, Qt::Key_Up);
  EXPECT_EQ(list->currentText(), "SNMPv1");
  QTest::keyClick(list, Qt::Key_Down, Qt::AltModifier);
  EXPECT_TRUE(QTest::qWaitFor([&] { return list->view()->isVisible(); }, 2000)) << "Alt+Down opens the list";
  QTest::keyClick(list->view(), Qt::Key_Escape);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !list->view()->isVisible(); }, 2000));
}

// "Walk" sits in the caption row's free space, "MIB tree" in the band under the OID box: each over
// no other control, its text fitting its face, the others where they were, named for a screen
// reader.
TEST(Window, TheWalkAndMibTreeButtonsTakeFreeSpaceOnly) {
  Form1 form;
  form.show();
  const std::pair<QPushButton*, const char*> buttons[] = {{form.walkButton, "Walk"}, {form.mibTreeButton, "MIB tree"}};
  for (const auto& [button, name] : buttons) {
    EXPECT_EQ(button->text(), name);
    EXPECT_EQ(button->accessibleName(), name);
    EXPECT_FALSE(button->toolTip().isEmpty()) << name;
    EXPECT_TRUE(form.rect().contains(button->geometry())) << name;
    EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()), button->width()) << name;
    for (QWidget* other : form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (other == button || !other->isVisible()) continue;
      EXPECT_FALSE(button->geometry().intersects(other->geometry()))
          << name << " over " << other->metaObject()->className() << " " << other->accessibleName().toStdString();
    }
  }
  const std::pair<QWidget*, QRect> unmoved[] = {{form.Text7, {8, 24, 105, 19}},     {form.Text2, {120, 24, 97, 19}},
                                                 {form.Text3, {224, 24, 161, 19}},    {form.Command1, {392, 24, 41, 17}},
                                                 {form.versionBox, {224, 2, 96, 20}}, {form.Text4, {8, 72, 425, 113}},
                                                 {form.watchButton, {392, 42, 41, 14}}};
  for (const auto& [control, geometry] : unmoved) EXPECT_EQ(control->geometry(), geometry) << control->accessibleName().toStdString();
}

// The community is what a user most needs to check when nothing answers.
TEST(Window, CommunityIsShownAsTypedAndKeysThatDoNotEditLoseNothing) {
  Form1 form;
  form.show();
  form.Text2->setFocus();
  form.Text2->selectAll();
  QTest::keyClicks(form.Text2, "s3cr3t-ro");
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape, Qt::Key_Tab}) QTest::keyClick(form.Text2, key);
  EXPECT_EQ(form.Text2->text(), "s3cr3t-ro");
  EXPECT_EQ(form.Text2->displayText(), "s3cr3t-ro");
}

// An agent stand-in that only notes what reaches it.
class ListeningAgent {
 public:
  ListeningAgent() { socket_.bind(QHostAddress::LocalHost, 0); }
  quint16 port() const { return socket_.localPort(); }
  int received() { return static_cast<int>(pduTags().size()); }
  // The PDU tag of each request that came, behind a six-letter community: 30 L 02 01 00 04 06 ...
  std::vector<int> pduTags() {
    QTest::qWait(150);
    std::vector<int> tags;
    while (socket_.hasPendingDatagrams()) {
      const QByteArray request = socket_.receiveDatagram().data();
      tags.push_back(request.size() > 13 ? static_cast<std::uint8_t>(request[13]) : -1);
    }
    return tags;
  }

 private:
  QUdpSocket socket_;
};

TEST(Window, EnterOrEscapeInABoxSendsNothing) {
  ListeningAgent agent;
  Form1 form(agent.port());
  form.show();
  QApplication::setActiveWindow(&form);
  form.Text4->setPlainText("kept");
  for (QWidget* box : {static_cast<QWidget*>(form.Text7), static_cast<QWidget*>(form.Text2),
                       static_cast<QWidget*>(form.Text3)}) {
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Return);
    QTest::keyClick(box, Qt::Key_Enter);
    QTest::keyClick(box, Qt::Key_Escape);
  }
  EXPECT_EQ(agent.received(), 0);
  EXPECT_EQ(form.Text4->toPlainText(), "kept");

  // The same agent does hear a press of the button, so the silence above means something.
  QTest::mouseClick(form.Command1, Qt::LeftButton);
  EXPECT_EQ(agent.received(), 1);
  EXPECT_EQ(form.Text4->toPlainText(), "") << "a press clears the responses box";
}

TEST(Window, ShiftOnConnStepsWithGetNextAndAPlainPressAsksWithGetRequest) {
  ListeningAgent agent;
  Form1 form(agent.port());
  form.show();
  QApplication::setActiveWindow(&form);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  const std::pair<const char*, std::function<void()>> presses[] = {
      {"click", [&] { QTest::mouseClick(form.Command1, Qt::LeftButton); }},
      {"Shift+click", [&] { QTest::mouseClick(form.Command1, Qt::LeftButton, Qt::ShiftModifier); }},
      {"Space", [&] { QTest::keyClick(form.Command1, Qt::Key_Space); }},
      {"Shift+Space", [&] { QTest::keyClick(form.Command1, Qt::Key_Space, Qt::ShiftModifier); }},
      {"click after Shift+click", [&] { QTest::mouseClick(form.Command1, Qt::LeftButton); }},
      {"a press without mouse or key", [&] { form.Command1->click(); }},
  };
  const int expected[] = {0xA0, 0xA1, 0xA0, 0xA1, 0xA0, 0xA0};
  for (std::size_t i = 0; i < std::size(presses); ++i) {
    form.Command1->setFocus();
    presses[i].second();
    EXPECT_EQ(agent.pduTags(), std::vector<int>{expected[i]}) << presses[i].first;
  }
  // Enter in a box still sends nothing, with Shift or without.
  form.Text3->setFocus();
  QTest::keyClick(form.Text3, Qt::Key_Return, Qt::ShiftModifier);
  QTest::keyClick(form.Text3, Qt::Key_Return);
  EXPECT_EQ(agent.received(), 0);
}

// Shift counts only for the press it is held on: whatever one sequence of events leaves
// behind must not turn a later plain press into a step.
TEST(Window, ShiftIsJudgedAtEachPressAndLeavesNothingBehind) {
  ListeningAgent agent;
  Form1 form(agent.port());
  form.show();
  QApplication::setActiveWindow(&form);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  QPushButton* conn = form.Command1;
  const QPoint inside = conn->rect().center();
  const QPoint outside = conn->rect().bottomRight() + QPoint(40, 40);
  // Letting go of Shift, as X11 delivers it: the release of Shift itself still carries Shift.
  // That event is sent rather than simulated, and a simulated release without Shift then tells
  // the offscreen platform, which has no keyboard of its own to ask, that nothing is held.
  const auto letGoOfShift = [](QWidget* target) {
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Shift, Qt::ShiftModifier);
    QApplication::sendEvent(target, &release);
    QTest::keyRelease(target, Qt::Key_Shift, Qt::NoModifier);
  };
  struct Sequence {
    const char* what;
    std::function<void()> events;
    std::vector<int> tags;
  };
  const Sequence sequences[] = {
      {"Shift+Space, the release of Shift, then a press without input events",
       [&] {
         QTest::keyClick(conn, Qt::Key_Space, Qt::ShiftModifier);
         letGoOfShift(conn);
         conn->click();
       },
       {0xA1, 0xA0}},
      {"Shift+mouse press dragged off the button and let go there, then a press without input events",
       [&] {
         QTest::mousePress(conn, Qt::LeftButton, Qt::ShiftModifier, inside);
         QTest::mouseMove(conn, outside);
         QTest::mouseRelease(conn, Qt::LeftButton, Qt::ShiftModifier, outside);
         letGoOfShift(conn);
         conn->click();
       },
       {0xA0}},
      {"the same, then a plain click",
       [&] {
         QTest::mousePress(conn, Qt::LeftButton, Qt::ShiftModifier, inside);
         QTest::mouseMove(conn, outside);
         QTest::mouseRelease(conn, Qt::LeftButton, Qt::ShiftModifier, outside);
         letGoOfShift(conn);
         QTest::mouseClick(conn, Qt::LeftButton, Qt::NoModifier, inside);
       },
       {0xA0}},
      {"Shift let go between press and release, then a plain click",
       [&] {
         QTest::mousePress(conn, Qt::LeftButton, Qt::ShiftModifier, inside);
         QTest::mouseRelease(conn, Qt::LeftButton, Qt::NoModifier, inside);
         QTest::mouseClick(conn, Qt::LeftButton, Qt::NoModifier, inside);
       },
       {0xA1, 0xA0}},
      {"Shift taken between press and release, then Space",
       [&] {
         QTest::mousePress(conn, Qt::LeftButton, Qt::NoModifier, inside);
         QTest::mouseRelease(conn, Qt::LeftButton, Qt::ShiftModifier, inside);
         letGoOfShift(conn);
         QTest::keyClick(conn, Qt::Key_Space);
       },
       {0xA1, 0xA0}},
      {"Shift+Space pressed, focus moved away before the release, then a press without input events",
       [&] {
         QTest::keyPress(conn, Qt::Key_Space, Qt::ShiftModifier);
         form.Text3->setFocus();
         QTest::keyRelease(form.Text3, Qt::Key_Space, Qt::ShiftModifier);
         letGoOfShift(form.Text3);
         conn->click();
       },
       {0xA0}},
      {"Shift pressed and let go on the focused button, then a press without input events and Space",
       [&] {
         QTest::keyPress(conn, Qt::Key_Shift, Qt::ShiftModifier);
         letGoOfShift(conn);
         conn->click();
         QTest::keyClick(conn, Qt::Key_Space);
       },
       {0xA0, 0xA0}},
      {"a press without input events while Shift is held on the keyboard",
       [&] {
         QTest::keyPress(conn, Qt::Key_Shift, Qt::ShiftModifier);
         conn->click();
         letGoOfShift(conn);
       },
       {0xA1}},
  };
  for (const Sequence& sequence : sequences) {
    conn->setFocus();
    form.Text3->setText("1.3.6.1.2.1.1.1.0");
    sequence.events();
    EXPECT_EQ(agent.pduTags(), sequence.tags) << sequence.what;
  }
}

TEST(Window, MeaningLineStandsRightOfTheResponsesCaptionAndKeepsTheWholeLine) {
  Form1 form;
  form.show();
  EXPECT_EQ(form.meaningLine->geometry(), QRect(113, 56, 320, 16));
  EXPECT_EQ(form.meaningLine->accessibleName(), "");
}

// The screen cuts a long line at its width; the screen reader and the context menu's Copy have
// it whole, and so does the clipboard however long it is.
TEST(Window, ALongMeaningIsCutOnScreenAndCopiedWhole) {
  Form1 form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  for (const QString& meaning : {QStringLiteral("IF-MIB::ifOperStatus.1 = up(1)"),
                                 "SNMPv2-MIB::sysDescr.0 = " + QString(3000, QChar('x')) + " end",
                                 QString(700, QChar(0x6587))}) {  // wide characters, no spaces
    form.meaningLine->setMeaning(meaning);
    EXPECT_EQ(form.meaningLine->accessibleName(), meaning);
    const QImage shown = form.meaningLine->grab().toImage();  // paints it, cut or whole
    EXPECT_EQ(shown.size() / shown.devicePixelRatio(), QSize(320, 16));
    // A long line is drawn out to its right edge, where it is cut; a short one stops well short.
    bool inkAtTheEnd = false;
    const QRgb background = form.meaningLine->palette().color(QPalette::Window).rgb();
    for (int x = shown.width() * 29 / 32; x < shown.width() && !inkAtTheEnd; ++x)
      for (int y = 0; y < shown.height() && !inkAtTheEnd; ++y) inkAtTheEnd = shown.pixel(x, y) != background;
    EXPECT_EQ(inkAtTheEnd, meaning.size() > 100) << meaning.left(40).toStdString();
    const QList<QAction*> actions = form.meaningLine->actions();
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions.front()->text(), "Copy");
    QGuiApplication::clipboard()->clear();
    actions.front()->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), meaning);
  }
  EXPECT_EQ(form.meaningLine->contextMenuPolicy(), Qt::ActionsContextMenu);
}

// Counts the repaints that widgets ask for (update requests posted to the window), the paints
// each widget gets, and the layout requests that a widget changing its size hint posts.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* window) : window_(window) { qApp->installEventFilter(this); }
  ~PaintCounter() override { qApp->removeEventFilter(this); }
  void reset() { updateRequests = 0, layoutRequests = 0, paints.clear(); }
  int updateRequests = 0;
  int layoutRequests = 0;
  std::map<QObject*, int> paints;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::UpdateRequest && watched == window_) ++updateRequests;
    if (event->type() == QEvent::LayoutRequest && watched == window_) ++layoutRequests;
    if (event->type() == QEvent::Paint) ++paints[watched];
    return false;
  }

 private:
  QWidget* window_;
};

// A press and its answer are counted rather than timed: each repaint asked for again wakes the
// event loop again, and a meaning line that was a selectable label (a text document whose layout
// asks for another update from inside its own paint) cost most of what a press then took beyond
// the agent's round trip.
TEST(Window, APressAndItsAnswerRepaintTheMeaningLineOnlyForItsTwoChanges) {
  // A blinking text cursor repaints on its own clock; it is not what is counted.
  const int flashTime = QApplication::cursorFlashTime();
  QApplication::setCursorFlashTime(0);
  const auto restoreFlashTime = qScopeGuard([flashTime] { QApplication::setCursorFlashTime(flashTime); });
  QUdpSocket agent;
  ASSERT_TRUE(agent.bind(QHostAddress::LocalHost, 0));
  Form1 form(agent.localPort());
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  PaintCounter counter(&form);
  const auto pressAndAnswer = [&](const char* value) {
    form.Command1->click();
    if (!agent.hasPendingDatagrams()) agent.waitForReadyRead(2000);
    const QNetworkDatagram request = agent.receiveDatagram();
    const auto* octets = reinterpret_cast<const std::uint8_t*>(request.data().constData());
    const testing::Octets reply = testing::answer(
        {.requestId = testing::integerContent(testing::requestIdOf(octets, static_cast<std::size_t>(request.data().size()))),
         .value = testing::tlv(kOctetString, testing::bytesOf(value))});
    agent.writeDatagram(reinterpret_cast<const char*>(reply.data()), static_cast<qint64>(reply.size()),
                        request.senderAddress(), request.senderPort());
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.Text4->toPlainText() == value; }, 2000)) << value;
    QTest::qWait(100);  // whatever repaints the answer still asks for
  };
  pressAndAnswer("first answer");  // reads the MIB index and fills the line
  ASSERT_EQ(form.meaningLine->accessibleName(), "SNMPv2-MIB::sysDescr.0 = first answer");
  for (const char* value : {"second answer", "third answer, which is longer than the others"}) {
    counter.reset();
    pressAndAnswer(value);
    // Cleared at the press, written at the answer: at most one paint for each.
    EXPECT_LE(counter.paints[form.meaningLine], 2) << value;
    // The press clears the responses box and the line, the answer writes them: two repaints of the
    // window, and none asked again from inside a paint.
    EXPECT_LE(counter.updateRequests, 2) << value;
    // The window has no layout to redo: a new text must not post one more event to find that out.
    EXPECT_EQ(counter.layoutRequests, 0) << value;
  }
}

// Typing a name offers the descriptors that start with it; picking one takes only the keyboard,
// and Enter still sends nothing.
TEST(Window, TypingANameOffersMatchingDescriptorsWithTheirModules) {
  ListeningAgent agent;
  Form1 form(agent.port());
  form.show();
  QApplication::setActiveWindow(&form);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  form.Text3->setFocus();
  form.Text3->clear();
  QTest::keyClicks(form.Text3, "IFOPERS");
  QCompleter* completer = form.Text3->completer();
  ASSERT_NE(completer, nullptr);
  ASSERT_TRUE(completer->popup()->isVisible());
  QStringList offered;
  for (int row = 0; row < completer->completionModel()->rowCount(); ++row)
    offered << completer->completionModel()->index(row, 0).data().toString();
  EXPECT_TRUE(offered.contains("ifOperStatus  (IF-MIB)")) << offered.join(", ").toStdString();

  QTest::keyClick(completer->popup(), Qt::Key_Down);
  QTest::keyClick(completer->popup(), Qt::Key_Return);
  EXPECT_EQ(form.Text3->text(), "ifOperStatus");
  EXPECT_FALSE(completer->popup()->isVisible());
  QTest::keyClick(form.Text3, Qt::Key_Return);
  QTest::keyClicks(form.Text3, ".");
  QTest::keyClick(form.Text3, Qt::Key_Escape);
  EXPECT_EQ(agent.received(), 0) << "Enter and Escape in the box send nothing";
  EXPECT_EQ(form.Text3->text(), "ifOperStatus.");

  QTest::keyClick(form.Text3, Qt::Key_Tab);
  // The window's own focus: offscreen, the window is not made active again after the popup.
  EXPECT_EQ(form.focusWidget(), form.Command1) << "Tab order is unchanged";
}

TEST(Window, ConnSaysWhatShiftDoes) {
  Form1 form;
  EXPECT_TRUE(form.Command1->toolTip().contains("Shift")) << form.Command1->toolTip().toStdString();
  EXPECT_TRUE(form.Command1->toolTip().contains("GetNext"));
  EXPECT_EQ(form.Command1->accessibleDescription(), form.Command1->toolTip());
}

}  // namespace
}  // namespace pellinor
