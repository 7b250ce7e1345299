#include "window/form1.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFont>
#include <QPointer>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTimer>

#include "mib/answer_text.h"
#include "mib/mib_index.h"
#include "request/agent_address.h"
#include "security/snmpv3_module.h"
#include "session/snmpv3_loader.h"
#include "text/text_pieces.h"
#include "window/mib_names_model.h"
#include "window/snmpv3_dialog.h"
#include "window/walk_runner.h"
#include "window/walk_window.h"
#include "window/watch_runner.h"
#include "window/watch_window.h"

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

// A push button whose label may use its whole face, a pixel in from each side: "Watch" has a band
// only 14 pixels high, where the style's contents margins would crowd its text. Drawn as the
// style draws a push button otherwise (bevel, label, focus). A style sheet would do the same, at
// the cost of a style-sheet style for the whole window: a fortieth more start-up time and memory.
class BandButton : public QPushButton {
 public:
  using QPushButton::QPushButton;

 protected:
  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    painter.drawControl(QStyle::CE_PushButtonBevel, option);
    QStyleOptionButton label = option;
    label.rect = rect().adjusted(1, 0, -1, 0);
    painter.drawControl(QStyle::CE_PushButtonLabel, label);
    if (option.state & QStyle::State_HasFocus) {
      QStyleOptionFocusRect focus;
      focus.QStyleOption::operator=(option);
      focus.rect = style()->subElementRect(QStyle::SE_PushButtonFocusRect, &option, this);
      painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
  }
};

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
  Text7 = new QLineEdit(QStringLiteral("127.0.0.1"), this);
  Label2 = new QLabel(QStringLiteral("Community String"), this);
  // Shown as typed: it is what a user most needs to check when nothing answers, and SNMPv1
  // carries it in clear text in every request anyway.
  Text2 = new QLineEdit(QStringLiteral("public"), this);
  Text3 = new QLineEdit(QStringLiteral("1.3.6.1.2.1.1.1.0"), this);
  Label3 = new QLabel(QStringLiteral("OID"), this);

  Command1 = new ConnButton(QStringLiteral("Conn"), this);
  // Enter in a box must not send: the button is never the default.
  Command1->setAutoDefault(false);
  Command1->setDefault(false);
  const QString stepping = tr("Asks the agent for this OID; with Shift held, for the object that follows it (GetNext).");
  Command1->setToolTip(stepping);
  Command1->setAccessibleDescription(stepping);

  versionBox = new QComboBox(this);
  versionBox->addItem(QStringLiteral("SNMPv1"), kSnmpV1);
  versionBox->addItem(QStringLiteral("SNMPv2c"), kSnmpV2c);
  versionBox->addItem(QStringLiteral("SNMPv3"), kSnmpV3);
  // A screen reader would otherwise name the list after its current item only.
  versionBox->setAccessibleName(tr("SNMP version"));
  const QString versions = tr("The SNMP version to ask with. A Counter64 object is asked with SNMPv2c rather than "
                              "SNMPv1. Choosing SNMPv3 opens its settings.");
  versionBox->setAccessibleDescription(versions);
  versionBox->setToolTip(versions);

  walkButton = new QPushButton(tr("Walk"), this);
  walkButton->setAutoDefault(false);
  walkButton->setAccessibleName(tr("Walk"));
  const QString walking = tr("Walks the subtree under this OID (or the table it names) into a window of its own.");
  walkButton->setToolTip(walking);
  walkButton->setAccessibleDescription(walking);

  watchButton = new BandButton(tr("Watch"), this);
  watchButton->setAutoDefault(false);
  watchButton->setAccessibleName(tr("Watch"));
  const QString watching =
      tr("Watches this object: asks for it every few seconds and charts its value, or a counter's rate, in a window "
         "of its own.");
  watchButton->setToolTip(watching);
  watchButton->setAccessibleDescription(watching);

  Label4 = new QLabel(QStringLiteral("Responses"), this);
  Text4 = new ResponsesBox(this);
  Text4->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Text4->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Text4->setTabChangesFocus(true);

  meaningLine = new MeaningLine(this);
  layOut();
  // Fixed, so that a new text does not post the window a layout request (one more wake-up of
  // the event loop, twice a press) only for it to find that it has no layout.
  meaningLine->setFixedSize(meaningLine->size());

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
  setTabOrder(walkButton, watchButton);
  setTabOrder(watchButton, Text4);

  pwSocket = new UdpEndpoint(this);
  pressDriver_ = std::make_unique<EngineDriver<PressOutcome>>(
      press_, pwSocket, [this](PressOutcome&& outcome) { showPress(std::move(outcome)); });
  connect(Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
  connect(walkButton, &QPushButton::clicked, this, &Form1::walkButton_Click);
  connect(watchButton, &QPushButton::clicked, this, &Form1::watchButton_Click);
  connect(pwSocket, &UdpEndpoint::batchEnded, this, &Form1::pwSocket_BatchEnded);
  connect(Text3, &QLineEdit::textEdited, this, &Form1::Text3_TextEdited);
  // Choosing SNMPv3, even again, opens its settings; any change of kind swaps the second box.
  connect(versionBox, &QComboBox::activated, this, &Form1::versionBox_Activated);
  connect(versionBox, &QComboBox::currentIndexChanged, this, &Form1::versionBox_Changed);

  mibLoader = new MibLoader(this);
  connect(mibLoader, &MibLoader::finished, this, &Form1::mibLoader_Finished);
}

void Form1::layOut() {
  // Drawn in pixels at 96 dpi; Qt scales it on denser screens. A caption given no size takes its
  // text's.
  const std::pair<QWidget*, QRect> placements[] = {
      {Label1, {8, 8, 113, 17}},
      {Text7, {8, 24, 105, 19}},
      {Label2, {120, 8, 0, 0}},
      {Text2, {120, 24, 97, 19}},
      {Text3, {224, 24, 161, 19}},
      {Label3, {392, 8, 0, 0}},
      {Command1, {392, 24, 41, 17}},
      // The version list and "Walk" sit in the free space of the caption row, above the OID box.
      {versionBox, {224, 2, 96, 20}},
      {walkButton, {326, 2, 60, 20}},
      // "Watch" in the band between the edit row and the "Responses" caption, under "Conn".
      {watchButton, {392, 42, 41, 14}},
      {Label4, {8, 56, 105, 17}},
      {Text4, {8, 72, 425, 113}},
      // The meaning line, in the free space right of the "Responses" caption.
      {meaningLine, {113, 56, 320, 16}},
  };
  for (const auto& [widget, rect] : placements) {
    if (!rect.isEmpty()) {
      widget->setGeometry(rect);
      continue;
    }
    widget->move(rect.topLeft());
    widget->adjustSize();
  }
}

void Form1::Command1_Click() {
  const std::uint8_t getType = Command1->shiftHeldForThisClick() ? kGetNextRequest : kGetRequest;
  const QString address = Text7->text();
  const QString community = Text2->text();
  const QString oid = Text3->text();
  snmpSend(address, community, oid, getType);
  // The form was designed to end a press by taking the events it caused (an answer already in, a repaint).
  QApplication::processEvents();
}

Form1::~Form1() {
  // The windows opened from this one (a walk, the SNMPv3 settings) send through or read the
  // SNMPv3 module this form owns; as Qt children they would go after it, so they go first.
  QList<QPointer<QWidget>> windows;
  for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (child->isWindow()) windows.append(child);
  for (const QPointer<QWidget>& window : windows) delete window.data();
}

void Form1::snmpSend(const QString& destination, const QString& Community, const QString& Oid,
                     std::uint8_t getType) {
  // The form was designed to begin a press by taking what was waiting (a late answer, a repaint) first.
  QApplication::processEvents();
  writeBoxes(std::nullopt, QString());
  // Whatever was asked before is no longer the question: its late answer must not show, its
  // notice must not come, and a request still waiting for its host name to resolve must not go
  // out after this one.
  press_.end();
  pressDriver_->cancel();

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
  press_.ask(Target{agent.host, agent.port, version, Community.toStdString(),
                    Exchange::needsSnmpv3(version) ? snmpv3Settings_ : UsmCredentials{}},
             RequestPdu{getType, std::move(oid).value()});
  pressDriver_->start();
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
  // The walk's rows are watched at the walk's agent, with the credentials the walk took.
  const Target walkTarget{agent.host, agent.port, version, Text2->text().toStdString(),
                          v3 ? snmpv3Settings_ : UsmCredentials{}};
  const QString agentText = QString::fromStdString(agent.host);
  connect(window, &WalkWindow::watchRequested, this,
          [this, window, walkTarget, agentText](const std::vector<Arcs>& oids) {
            startWatch(walkTarget, oids, agentText, {}, window);
          });
  runner->start();
}

void Form1::watchButton_Click() {
  // As with a walk, the watch's window says whatever stops it.
  const QString address = Text7->text();
  const AgentAddress agent = parseAgentAddress(address.toStdString(), defaultPort_);
  Expected<Arcs> oid = oidAsked(Text3->text());
  const auto version = static_cast<std::uint8_t>(versionBox->currentData().toUInt());
  const bool v3 = Exchange::needsSnmpv3(version);
  QString refusal;
  if (!agent.ok()) refusal = QString::fromStdString(agent.refusal);
  else if (!oid.ok()) refusal = QString::fromStdString(oid.error());
  else if (v3 && !loadSnmpv3()) refusal = snmpv3Missing_;
  std::vector<Arcs> oids;
  if (oid.ok()) oids.push_back(std::move(oid).value());
  startWatch(Target{agent.ok() ? agent.host : std::string(), agent.ok() ? agent.port : defaultPort_, version,
                    Text2->text().toStdString(), v3 ? snmpv3Settings_ : UsmCredentials{}},
             oids, agent.ok() ? QString::fromStdString(agent.host) : address.trimmed(), refusal);
}

void Form1::startWatch(const Target& target, const std::vector<Arcs>& oids, const QString& agentText, QString refusal,
                       WalkWindow* fromWalk) {
  const std::shared_ptr<const MibIndex> names = namesNow();
  if (refusal.isEmpty()) refusal = QString::fromStdString(WatchEngine::refusal(oids, *names));
  // Rows the walk window cannot watch are said where they were chosen, and no window opens.
  if (fromWalk && !refusal.isEmpty()) return fromWalk->watchRefused(refusal);
  std::vector<WatchedObject> objects;
  std::vector<WatchEngine::Object> asked;
  for (const Arcs& oid : oids) {
    objects.push_back({oid, names->nameOf(oid)});
    asked.push_back({oid, objects.back().name});
  }
  QString watched = objects.empty() ? Text3->text().trimmed() : QString::fromStdString(objects.front().name);
  if (objects.size() > 1) watched = tr("%1 and %n more", nullptr, static_cast<int>(objects.size() - 1)).arg(watched);
  auto* window = new WatchWindow(names, watched, agentText, std::move(objects), this);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->show();
  if (!refusal.isEmpty()) return window->finish(refusal);
  const bool v3 = Exchange::needsSnmpv3(target.version);
  auto* runner = new WatchRunner(window, target, std::move(asked), v3 ? snmpv3_.get() : nullptr, names);
  if (v3) connect(this, &Form1::passphrasesForgotten, runner, &WatchRunner::passphrasesForgotten);
  runner->start();
}

QString Form1::askedAgentText() const {
  const Exchange& exchange = press_.exchange();
  const QString address = shownAddress(addressOf(exchange.askedAgent()));
  const QString host = QString::fromStdString(exchange.target().host);
  const bool named = QHostAddress(host).isNull();
  return tr("%1 port %2").arg(named ? QStringLiteral("%1 (%2)").arg(host, address) : address).arg(exchange.askedAgent().port);
}

void Form1::showPress(PressOutcome&& outcome) {
  switch (outcome.kind) {
    case PressOutcome::Kind::Refused:
    case PressOutcome::Kind::SendFailed:
      return writeBoxes(std::nullopt, QString::fromStdString(outcome.text));
    case PressOutcome::Kind::NoAnswer:
      return writeBoxes(std::nullopt, tr("No answer from %1 after %2 seconds. %3")
                                          .arg(askedAgentText(), QString::number(outcome.waited.count() / 1000.0),
                                               QString::fromStdString(outcome.text)));
    case PressOutcome::Kind::Shown:
      break;
  }
  const Decoded& decoded = outcome.verdict.decoded;
  if (decoded.kind == Decoded::Kind::OtherSender) {
    // Said, but the request stays open: the agent may still answer from where it was asked.
    const QString from = shownAddress(addressOf(outcome.sender));
    const std::string suggestion = agentAddressText(from.toStdString(), outcome.sender.port, defaultPort_);
    writeAfterBatch(std::nullopt,
                    tr("An answer to this request came from %1 port %2, not from %3, which was asked. Enter %4 to "
                       "accept answers from it.")
                        .arg(from)
                        .arg(outcome.sender.port)
                        .arg(askedAgentText(), QString::fromStdString(suggestion)));
    return;
  }
  const bool answered = decoded.kind == Decoded::Kind::Answer;
  writeAfterBatch(answered ? std::optional(QString::fromStdString(decoded.oidText())) : std::nullopt,
                  QString::fromStdString(responsesText(decoded)), QString::fromStdString(outcome.verdict.meaning));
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
  const QString shown = QString::fromStdString(normalisedLineBreaks(responses->toStdString()));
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
  press_.setNames(names_.get());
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
    LoadedSnmpv3 loaded = loadSnmpv3Module();
    snmpv3_ = std::move(loaded.module);
    snmpv3Missing_ = std::move(loaded.missing);
    press_.setSnmpv3(snmpv3_.get());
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
