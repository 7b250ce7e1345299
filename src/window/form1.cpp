#include "window/form1.h"

#include <dlfcn.h>

#include <QAbstractItemView>
#include <QFile>
#include <QFileInfo>
#include <QApplication>
#include <QFont>
#include <limits>
#include <random>

#include "mib/mib_index.h"
#include "request/agent_address.h"
#include "security/snmpv3_module.h"
#include "text/text_pieces.h"
#include "window/mib_names_model.h"
#include "window/snmpv3_dialog.h"
#include "window/walk_runner.h"
#include "window/walk_window.h"

namespace pellinor {
namespace {

// The layout is drawn in pixels at 96 dpi; Qt scales it on denser screens.
constexpr int kClientWidth = 443;
constexpr int kClientHeight = 191;

// An IPv4 sender seen through the dual-stack socket is shown as the IPv4 address it is.
QString shownAddress(const QHostAddress& address) {
  bool isIpv4 = false;
  const quint32 ipv4 = address.toIPv4Address(&isIpv4);
  return isIpv4 ? QHostAddress(ipv4).toString() : address.toString();
}

// A MIB name starts with a letter; anything else in the OID box is read as dotted numbers, so
// that a mistyped number is explained as before.
bool isMibName(const std::string& text) {
  for (const char c : text) {
    if (c == ' ' || c == '.') continue;
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  }
  return false;
}

// Privacy IVs must not repeat under one key, across runs too: the counter starts at random.
std::uint64_t randomSalt() {
  std::random_device device;
  return (std::uint64_t{device()} << 32) | device();
}

QString normalisedLineBreaks(QString text) {
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}

}  // namespace

Form1::Form1(quint16 defaultPort, QWidget* parent)
    : QWidget(parent,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                  Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      defaultPort_(defaultPort) {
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
  // Shown as typed: it is what a user most needs to check when nothing answers, and SNMPv1
  // carries it in clear text in every request anyway.

  Text3 = new QLineEdit(QStringLiteral("1.3.6.1.2.1.1.1.0"), this);
  Text3->setGeometry(224, 24, 161, 19);
  Label3 = new QLabel(QStringLiteral("OID"), this);
  Label3->move(392, 8);
  Label3->adjustSize();

  Command1 = new ConnButton(QStringLiteral("Conn"), this);
  Command1->setGeometry(392, 24, 41, 17);
  // Enter in a box must not send: the button is never the default.
  Command1->setAutoDefault(false);
  Command1->setDefault(false);
  const QString stepping = tr("Asks the agent for this OID; with Shift held, for the object that follows it (GetNext).");
  Command1->setToolTip(stepping);
  Command1->setAccessibleDescription(stepping);

  // In the free space of the caption row, above the OID box.
  versionBox = new QComboBox(this);
  versionBox->addItem(QStringLiteral("SNMPv1"), kSnmpV1);
  versionBox->addItem(QStringLiteral("SNMPv2c"), kSnmpV2c);
  versionBox->addItem(QStringLiteral("SNMPv3"), kSnmpV3);
  versionBox->setGeometry(224, 2, 96, 20);
  // A screen reader would otherwise name the list after its current item only.
  versionBox->setAccessibleName(tr("SNMP version"));
  const QString versions = tr("The SNMP version to ask with. A Counter64 object is asked with SNMPv2c rather than "
                              "SNMPv1. Choosing SNMPv3 opens its settings.");
  versionBox->setAccessibleDescription(versions);
  versionBox->setToolTip(versions);

  // In the free space of the caption row, between the version list and the OID caption.
  walkButton = new QPushButton(tr("Walk"), this);
  walkButton->setGeometry(326, 2, 60, 20);
  walkButton->setAutoDefault(false);
  walkButton->setAccessibleName(tr("Walk"));
  const QString walking = tr("Walks the subtree under this OID (or the table it names) into a window of its own.");
  walkButton->setToolTip(walking);
  walkButton->setAccessibleDescription(walking);

  Label4 = new QLabel(QStringLiteral("Responses"), this);
  Label4->setGeometry(8, 56, 105, 17);
  Text4 = new ResponsesBox(this);
  Text4->setGeometry(8, 72, 425, 113);
  Text4->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Text4->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Text4->setTabChangesFocus(true);

  // In the free space right of the "Responses" caption.
  meaningLine = new MeaningLine(this);
  meaningLine->setGeometry(113, 56, 320, 16);
  // Fixed, so that a new text does not post the window a layout request (one more wake-up of
  // the event loop, twice a press) only for it to find that it has no layout.
  meaningLine->setFixedSize(320, 16);

  // What a screen reader announces for each box is the caption the user sees above it.
  const std::pair<QLabel*, QWidget*> captions[] = {{Label1, Text7}, {Label2, Text2}, {Label3, Text3}, {Label4, Text4}};
  for (const auto& [label, box] : captions) {
    label->setBuddy(box);
    box->setAccessibleName(label->text());
  }
  setTabOrder(Text7, Text2);
  setTabOrder(Text2, Text3);
  setTabOrder(Text3, Command1);
  setTabOrder(Command1, versionBox);
  setTabOrder(versionBox, walkButton);
  setTabOrder(walkButton, Text4);

  pwSocket = new UdpEndpoint(this);
  connect(Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
  connect(walkButton, &QPushButton::clicked, this, &Form1::walkButton_Click);
  connect(pwSocket, &UdpEndpoint::datagramArrived, this, &Form1::pwSocket_DataArrival);
  connect(pwSocket, &UdpEndpoint::sent, this, &Form1::pwSocket_Sent);
  connect(pwSocket, &UdpEndpoint::sendFailed, this, &Form1::pwSocket_SendFailed);
  connect(pwSocket, &UdpEndpoint::batchEnded, this, &Form1::pwSocket_BatchEnded);
  connect(Text3, &QLineEdit::textEdited, this, &Form1::Text3_TextEdited);
  // Choosing SNMPv3, even again, opens its settings; any change of kind swaps the second box.
  connect(versionBox, &QComboBox::activated, this, &Form1::versionBox_Activated);
  connect(versionBox, &QComboBox::currentIndexChanged, this, &Form1::versionBox_Changed);

  mibLoader = new MibLoader(this);
  connect(mibLoader, &MibLoader::finished, this, &Form1::mibLoader_Finished);

  // A notice, not a time-out: the request stays open, and nothing is sent again but SNMPv3's
  // one try of the other AES key extension.
  noAnswerTimer_.setSingleShot(true);
  noAnswerTimer_.setInterval(kNoAnswerNotice);
  connect(&noAnswerTimer_, &QTimer::timeout, this, &Form1::noAnswerTimer_Timeout);
}

void Form1::Command1_Click() {
  const std::uint8_t getType = Command1->shiftHeldForThisClick() ? kGetNextRequest : kGetRequest;
  const QString address = Text7->text();
  const QString community = Text2->text();
  const QString oid = Text3->text();
  snmpSend(address, community, oid, getType);
  QApplication::processEvents();
}

Form1::~Form1() = default;

void Form1::snmpSend(const QString& destination, const QString& Community, const QString& Oid,
                     std::uint8_t getType) {
  QApplication::processEvents();
  writeBoxes(std::nullopt, QString());
  // Whatever was asked before is no longer the question: its late answer must not show, its
  // notice must not come, and a request still waiting for its host name to resolve must not go
  // out after this one.
  exchange_.end();
  noAnswerTimer_.stop();
  pwSocket->cancelPendingSend();

  const AgentAddress agent = parseAgentAddress(destination.toStdString(), defaultPort_);
  if (!agent.ok()) {
    writeBoxes(std::nullopt, QString::fromStdString(agent.refusal));
    return;
  }
  Expected<Arcs> oid = oidAsked(Oid);
  if (!oid.ok()) {
    writeBoxes(std::nullopt, QString::fromStdString(oid.error()));
    return;
  }
  const auto version = static_cast<std::uint8_t>(versionBox->currentData().toUInt());
  if (Exchange::needsSnmpv3(version) && !snmpv3Ready()) return;
  const Target target{agent.host, agent.port, version, Community.toStdString(),
                      Exchange::needsSnmpv3(version) ? snmpv3Settings_ : UsmCredentials{}};
  const Expected<Exchange::Started> started =
      exchange_.begin(target, RequestPdu{getType, std::move(oid).value()}, &names(), Exchange::Clock::now());
  if (!started.ok()) {
    writeBoxes(std::nullopt, QString::fromStdString(started.error()));
    return;
  }
  sendTo(QString::fromStdString(agent.host), agent.port, started.value().datagram);
}

Expected<Arcs> Form1::oidAsked(const QString& text) const {
  const std::string oidText = text.toStdString();
  if (isMibName(oidText)) {
    MibIndex::Resolved resolved = names().resolve(oidText);
    if (!resolved.ok()) return Expected<Arcs>::failure(resolved.refusal + mibFilesNote().toStdString());
    return std::move(resolved.oid);
  }
  return parseOidText(oidText);
}

std::shared_ptr<const MibIndex> Form1::namesNow() const {
  // The built-in index lives for the whole run; a read one is shared.
  return names_ ? names_ : std::shared_ptr<const MibIndex>(std::shared_ptr<void>(), &standardMibIndex());
}

void Form1::walkButton_Click() {
  // The walk's window says whatever stops it; the main window's boxes stay as they are.
  const QString address = Text7->text();
  const AgentAddress agent = parseAgentAddress(address.toStdString(), defaultPort_);
  Expected<Arcs> oid = oidAsked(Text3->text());
  const Arcs root = oid.ok() ? oid.value() : Arcs{};
  const QString walked = oid.ok() ? QString::fromStdString(names().nameOf(root)) : Text3->text().trimmed();
  const auto version = static_cast<std::uint8_t>(versionBox->currentData().toUInt());
  auto* window = new WalkWindow(namesNow(), walked, agent.ok() ? QString::fromStdString(agent.host) : address.trimmed(), root, this);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->show();
  if (!agent.ok()) return window->finish(WalkWindow::End::Ended, QString::fromStdString(agent.refusal));
  if (!oid.ok()) return window->finish(WalkWindow::End::Ended, QString::fromStdString(oid.error()));
  if (Exchange::needsSnmpv3(version) && !loadSnmpv3()) return window->finish(WalkWindow::End::Ended, snmpv3Missing_);
  const bool v3 = Exchange::needsSnmpv3(version);
  auto* runner = new WalkRunner(window,
                                Target{agent.host, agent.port, version, Text2->text().toStdString(),
                                       v3 ? snmpv3Settings_ : UsmCredentials{}},
                                root, snmpv3_.get(), namesNow());
  if (v3) connect(this, &Form1::passphrasesForgotten, runner, &WalkRunner::passphrasesForgotten);
  runner->start();
}

void Form1::sendTo(const QString& host, quint16 port, const Octets& datagram) {
  pwSocket->setRemotePort(port);
  pwSocket->setRemoteHost(host);
  pwSocket->sendData(QByteArray(reinterpret_cast<const char*>(datagram.data()), static_cast<qsizetype>(datagram.size())));
}

void Form1::pwSocket_Sent(const QHostAddress& agent, quint16 port) {
  // One press, one notice: what the exchange sends after its first datagram does not restart it.
  if (exchange_.sent(toPeer(agent, port))) noAnswerTimer_.start();
}

void Form1::pwSocket_SendFailed(const QString& message) { writeBoxes(std::nullopt, message); }

void Form1::noAnswerTimer_Timeout() {
  Exchange::Silence silence = exchange_.waitRanOut(Exchange::Clock::now());
  switch (silence.kind) {
    case Exchange::Silence::Kind::Closed:
      return;
    case Exchange::Silence::Kind::Retry:
      // Still the same press, to the same address: the notice waits once more, for the retry.
      sendTo(addressOf(exchange_.askedAgent()).toString(), exchange_.askedAgent().port, silence.datagram);
      noAnswerTimer_.start();
      return;
    case Exchange::Silence::Kind::Notice:
      break;
  }
  // The seconds the user waited, the retry's included.
  const double waited = noAnswerTimer_.interval() / 1000.0 * (exchange_.retried() ? 2 : 1);
  writeBoxes(std::nullopt, tr("No answer from %1 after %2 seconds. %3")
                               .arg(askedAgentText(), QString::number(waited), QString::fromStdString(silence.advice)));
}

QString Form1::askedAgentText() const {
  const QString address = shownAddress(addressOf(exchange_.askedAgent()));
  const QString host = QString::fromStdString(exchange_.target().host);
  const bool named = QHostAddress(host).isNull();
  return tr("%1 port %2").arg(named ? QStringLiteral("%1 (%2)").arg(host, address) : address).arg(exchange_.askedAgent().port);
}

void Form1::pwSocket_DataArrival(const QByteArray& datagram, const QHostAddress& sender, quint16 senderPort) {
  const Bytes octets(reinterpret_cast<const std::uint8_t*>(datagram.constData()),
                     static_cast<std::size_t>(datagram.size()));
  Exchange::Verdict verdict = exchange_.arrived(octets, toPeer(sender, senderPort), names(), Exchange::Clock::now());
  switch (verdict.kind) {
    case Exchange::Verdict::Kind::Ignore:
      return;
    case Exchange::Verdict::Kind::Send:
      // To the address the press went to, without looking its name up again.
      return sendTo(addressOf(exchange_.askedAgent()).toString(), exchange_.askedAgent().port, verdict.datagram);
    case Exchange::Verdict::Kind::Show:
      break;
  }
  // Something came back, so "no answer" would now be wrong.
  noAnswerTimer_.stop();
  const Decoded& decoded = verdict.decoded;
  if (decoded.kind == Decoded::Kind::OtherSender) {
    // Said, but the request stays open: the agent may still answer from where it was asked.
    const QString from = shownAddress(sender);
    const std::string suggestion = agentAddressText(from.toStdString(), senderPort, defaultPort_);
    writeAfterBatch(std::nullopt,
                    tr("An answer to this request came from %1 port %2, not from %3, which was asked. Enter %4 to "
                       "accept answers from it.")
                        .arg(from)
                        .arg(senderPort)
                        .arg(askedAgentText(), QString::fromStdString(suggestion)));
    return;
  }
  const bool answered = decoded.kind == Decoded::Kind::Answer;
  writeAfterBatch(answered ? std::optional(QString::fromStdString(decoded.oidText())) : std::nullopt,
                  QString::fromStdString(decoded.responses), QString::fromStdString(verdict.meaning));
}

void Form1::writeAfterBatch(const std::optional<QString>& oidText, const QString& responses, const QString& meaning) {
  if (oidText) batchOid_ = oidText;
  batchResponses_ = responses;
  batchMeaning_ = meaning;
}

void Form1::pwSocket_BatchEnded() {
  // A burst is laid out once, not once per datagram, so that the window drains its socket
  // faster than a flood fills it.
  writeBoxes(batchOid_, batchResponses_, batchMeaning_);
  batchOid_.reset();
  batchResponses_.reset();
  batchMeaning_.clear();
}

void Form1::writeBoxes(const std::optional<QString>& oidText, const std::optional<QString>& responses,
                       const QString& meaning) {
  // Re-setting a box to what it already holds would only cost a text layout (and reset the
  // cursor of a user who is editing it).
  if (oidText && Text3->text() != *oidText) Text3->setText(*oidText);
  if (!responses) return;
  const QString shown = normalisedLineBreaks(*responses);
  if (Text4->toPlainText() != shown) Text4->setPlainText(shown);
  if (meaningLine->meaning() != meaning) {
    meaningLine->setMeaning(meaning);
    setMeaningToolTip();
  }
}

void Form1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (mibLoadStarted_) return;
  mibLoadStarted_ = true;
  // Once the window is up: reading MIB files must not delay it.
  QTimer::singleShot(50, mibLoader, &MibLoader::start);
}

void Form1::setMeaningToolTip() {
  // Where a name stayed unknown, the files that could not be read may be why.
  const QString meaning = meaningLine->accessibleName();
  const QStringList& problems = mibLoader->problems();
  if (problems.isEmpty()) {
    meaningLine->setToolTip(meaning);
    return;
  }
  const QString files = tr("MIB files not read in full:") + "\n" + problems.join('\n');
  meaningLine->setToolTip(meaning.isEmpty() ? files : meaning + "\n\n" + files);
}

void Form1::mibLoader_Finished(std::shared_ptr<const MibIndex> index) {
  setMeaningToolTip();
  if (!index) return;
  names_ = std::move(index);
  // The next name typed gets a list that holds the user's names too.
  if (oidCompleter_) {
    Text3->setCompleter(nullptr);
    oidCompleter_->deleteLater();
    oidCompleter_ = nullptr;
  }
}

void Form1::versionBox_Changed(int index) {
  const bool userName = Exchange::needsSnmpv3(static_cast<std::uint8_t>(versionBox->itemData(index).toUInt()));
  if (userName == userNameShown_) return;
  // The community and the user name are different things: each keeps its own text.
  userNameShown_ = userName;
  const QString shown = Text2->text();
  Text2->setText(otherText2_);
  otherText2_ = shown;
  Label2->setText(userName ? tr("User Name") : tr("Community String"));
  Label2->adjustSize();
  Text2->setAccessibleName(Label2->text());
}

void Form1::versionBox_Activated(int index) {
  if (!Exchange::needsSnmpv3(static_cast<std::uint8_t>(versionBox->itemData(index).toUInt())) || !snmpv3Ready()) return;
  if (!snmpv3Dialog) {
    snmpv3Dialog = new Snmpv3Dialog(*snmpv3_, this);
    connect(snmpv3Dialog, &QDialog::accepted, this, &Form1::snmpv3Dialog_Accepted);
    connect(snmpv3Dialog, &Snmpv3Dialog::passphrasesForgotten, this, &Form1::snmpv3Dialog_PassphrasesForgotten);
  }
  snmpv3Dialog->showSettings(snmpv3Settings_);
  // Modal to this window, without a nested event loop: answers keep arriving while it is open.
  snmpv3Dialog->open();
}

void Form1::snmpv3Dialog_Accepted() {
  // What the next press or walk takes; those under way keep what they started with.
  snmpv3Settings_ = snmpv3Dialog->takeSettings();
}

void Form1::snmpv3Dialog_PassphrasesForgotten() {
  snmpv3_->forgetPassphrases();
  emit passphrasesForgotten();
}

bool Form1::snmpv3Ready() {
  if (!loadSnmpv3()) writeBoxes(std::nullopt, snmpv3Missing_);
  return snmpv3_ != nullptr;
}

bool Form1::loadSnmpv3() {
  if (!snmpv3_ && snmpv3Missing_.isEmpty()) {
    const QString here = QCoreApplication::applicationDirPath();
    // A module named in the environment is the only one tried. Otherwise a build tree's program
    // takes its own build's module before an installed one, which may be older.
    const QStringList candidates =
        qEnvironmentVariableIsSet("PELLINOR_SNMPV3_MODULE")
            ? QStringList{qEnvironmentVariable("PELLINOR_SNMPV3_MODULE")}
            : QStringList{here + "/pellinor-snmpv3.so", QStringLiteral(PELLINOR_BUILD_SNMPV3_MODULE),
                          here + "/../" PELLINOR_MODULE_DIR "/pellinor-snmpv3.so"};
    QString reasons;
    for (const QString& path : candidates) {
      if (!QFileInfo::exists(path)) continue;
      void* module = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
      if (!module) {
        reasons += QStringLiteral(" %1: %2.").arg(path, QString::fromLocal8Bit(dlerror()));
        continue;
      }
      // Its types cross the boundary by value: a module built from other headers would be
      // called with objects it lays out differently.
      using Interface = std::uint32_t (*)();
      using Create = Snmpv3Module* (*)(std::uint64_t);
      const auto interface = reinterpret_cast<Interface>(dlsym(module, "pellinor_snmpv3_interface"));
      const auto create = reinterpret_cast<Create>(dlsym(module, "pellinor_snmpv3_create"));
      if (!interface || !create || interface() != kSnmpv3ModuleInterface) {
        reasons += tr(" %1: it was built for another version of Pellinor.").arg(path);
        dlclose(module);
        continue;
      }
      // Never closed from here on: libcrypto keeps state until the process ends.
      snmpv3_.reset(create(randomSalt()));
      exchange_.setSnmpv3(snmpv3_.get());
      break;
    }
    if (!snmpv3_)
      snmpv3Missing_ = tr("SNMPv3 is not available: its module (pellinor-snmpv3.so) could not be loaded.") +
                       (reasons.isEmpty() ? tr(" It is not installed.") : reasons);
  }
  return snmpv3_ != nullptr;
}

QString Form1::mibFilesNote() const {
  if (mibLoader->loading()) return tr(" MIB files are still being read; try again in a moment.");
  const QStringList& problems = mibLoader->problems();
  if (problems.isEmpty()) return {};
  QString note = tr(" %n MIB file(s) could not be read in full: ", nullptr, static_cast<int>(problems.size()));
  note += problems.mid(0, 2).join("; ");
  if (problems.size() > 2) note += tr("; and %1 more (see the tooltip of the line beside Responses).").arg(problems.size() - 2);
  return note;
}

void Form1::Text3_TextEdited(const QString& text) {
  // The names are read only once the user starts typing one.
  if (oidCompleter_ || !isMibName(text.toStdString())) return;
  auto index = names_ ? names_ : std::shared_ptr<const MibIndex>(std::shared_ptr<void>(), &standardMibIndex());
  oidCompleter_ = new QCompleter(new MibNamesModel(std::move(index), this), this);
  oidCompleter_->setCaseSensitivity(Qt::CaseInsensitive);
  oidCompleter_->setModelSorting(QCompleter::CaseInsensitivelySortedModel);
  oidCompleter_->setCompletionMode(QCompleter::PopupCompletion);
  oidCompleter_->setMaxVisibleItems(8);
  oidCompleter_->popup()->setMinimumWidth(300);  // wide enough for the module beside each name
  Text3->setCompleter(oidCompleter_);
  // The completer listens from now on; this keystroke's text still deserves its list.
  oidCompleter_->setCompletionPrefix(text);
  oidCompleter_->complete();
}

}  // namespace pellinor
