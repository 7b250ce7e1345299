#include "window/form1.h"

#include <QApplication>
#include <QFont>
#include <limits>

namespace pellinor {
namespace {

// The layout is drawn in pixels at 96 dpi; Qt scales it on denser screens.
constexpr int kClientWidth = 443;
constexpr int kClientHeight = 191;

QString normalisedLineBreaks(QString text) {
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}

}  // namespace

Form1::Form1(quint16 agentPort, QWidget* parent)
    : QWidget(parent,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                  Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      agentPort_(agentPort) {
  setWindowTitle(QStringLiteral("Pellinor"));
  setFixedSize(kClientWidth, kClientHeight);
  QFont font(QStringLiteral("Verdana"));
  font.setPointSizeF(8.25);
  setFont(font);

  Label1 = new QLabel(QStringLiteral("IP Address"), this);
  Label1->setGeometry(8, 8, 113, 17);
  Text7 = new QLineEdit(QStringLiteral("127.0.0.1"), this);
  Text7->setGeometry(8, 24, 105, 19);

  Label2 = new QLabel(QStringLiteral("Community String"), this);
  Label2->move(120, 8);
  Label2->adjustSize();
  Text2 = new QLineEdit(QStringLiteral("public"), this);
  Text2->setGeometry(120, 24, 97, 19);
  // The community is the agent's password, so it is masked like one. (Echo-on-edit would be
  // friendlier, but Qt clears the box on the first key typed into it, which loses the text.)
  Text2->setEchoMode(QLineEdit::Password);

  Text3 = new QLineEdit(QStringLiteral("1.3.6.1.2.1.1.1.0"), this);
  Text3->setGeometry(224, 24, 161, 19);
  Label3 = new QLabel(QStringLiteral("OID"), this);
  Label3->move(392, 8);
  Label3->adjustSize();

  Command1 = new QPushButton(QStringLiteral("Conn"), this);
  Command1->setGeometry(392, 24, 41, 17);
  // Enter in a box must not send: the button is never the default.
  Command1->setAutoDefault(false);
  Command1->setDefault(false);

  Label4 = new QLabel(QStringLiteral("Responses"), this);
  Label4->setGeometry(8, 56, 105, 17);
  Text4 = new QPlainTextEdit(this);
  Text4->setGeometry(8, 72, 425, 113);
  Text4->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Text4->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Text4->setTabChangesFocus(true);

  // What a screen reader announces for each box is the caption the user sees above it.
  const std::pair<QLabel*, QWidget*> captions[] = {{Label1, Text7}, {Label2, Text2}, {Label3, Text3}, {Label4, Text4}};
  for (const auto& [label, box] : captions) {
    label->setBuddy(box);
    box->setAccessibleName(label->text());
  }
  setTabOrder(Text7, Text2);
  setTabOrder(Text2, Text3);
  setTabOrder(Text3, Command1);
  setTabOrder(Command1, Text4);

  pwSocket = new UdpEndpoint(this);
  connect(Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
  connect(pwSocket, &UdpEndpoint::datagramArrived, this, &Form1::pwSocket_DataArrival);
  connect(pwSocket, &UdpEndpoint::sent, this, &Form1::pwSocket_Sent);
  connect(pwSocket, &UdpEndpoint::sendFailed, this, &Form1::pwSocket_SendFailed);
}

void Form1::Command1_Click() {
  const QString address = Text7->text();
  const QString community = Text2->text();
  const QString oid = Text3->text();
  snmpSend(address, community, oid, kGetRequestTag);
  QApplication::processEvents();
}

void Form1::snmpSend(const QString& destination, const QString& Community, const QString& Oid,
                     std::uint8_t getType) {
  QApplication::processEvents();
  writeBoxes(std::nullopt, QString());
  // Whatever was asked before is no longer the question: its late answer must not show, and a
  // request still waiting for its host name to resolve must not go out after this one.
  asked_.reset();
  pwSocket->cancelPendingSend();

  const std::int32_t requestId = nextRequestId_;
  const EncodeResult encoded =
      snmpEncode(Community.toStdString(), Oid.toStdString(), getType, requestId, sendBuffer_);
  if (!encoded.ok()) {
    writeBoxes(std::nullopt, QString::fromStdString(encoded.refusal));
    return;
  }
  nextRequestId_ = requestId == std::numeric_limits<std::int32_t>::max() ? 1 : requestId + 1;
  requestIdInFlight_ = requestId;

  pwSocket->setRemotePort(agentPort_);
  pwSocket->setRemoteHost(destination.trimmed());
  pwSocket->sendData(QByteArray(reinterpret_cast<const char*>(sendBuffer_.data()),
                                static_cast<qsizetype>(sendBuffer_.size())));
}

void Form1::pwSocket_Sent(const QHostAddress& agent, quint16 port) {
  asked_ = PendingRequest{requestIdInFlight_, toPeer(agent, port)};
}

void Form1::pwSocket_SendFailed(const QString& message) { writeBoxes(std::nullopt, message); }

void Form1::pwSocket_DataArrival(const QByteArray& datagram, const QHostAddress& sender, quint16 senderPort) {
  const Bytes octets(reinterpret_cast<const std::uint8_t*>(datagram.constData()),
                     static_cast<std::size_t>(datagram.size()));
  const Decoded decoded = snmpParse(octets, toPeer(sender, senderPort), asked_);
  switch (decoded.kind) {
    case Decoded::Kind::Dropped:
      return;
    case Decoded::Kind::Malformed:
      // Said, but the request stays open: the agent's real answer may still follow.
      writeBoxes(std::nullopt, QString::fromStdString(decoded.responses));
      return;
    case Decoded::Kind::Answer:
      writeBoxes(QString::fromStdString(decoded.oidText), QString::fromStdString(decoded.responses));
      break;
    case Decoded::Kind::AgentError:
      writeBoxes(std::nullopt, QString::fromStdString(decoded.responses));
      break;
  }
  // One answer per request: a duplicate must not overwrite what the user types next.
  asked_.reset();
}

void Form1::writeBoxes(const std::optional<QString>& oidText, const QString& responses) {
  // Re-setting a box to what it already holds would only cost a text layout (and reset the
  // cursor of a user who is editing it).
  if (oidText && Text3->text() != *oidText) Text3->setText(*oidText);
  const QString shown = normalisedLineBreaks(responses);
  if (Text4->toPlainText() != shown) Text4->setPlainText(shown);
}

}  // namespace pellinor
