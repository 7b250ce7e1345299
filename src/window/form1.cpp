#include "window/form1.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFont>
#include <QMenu>
#include <QPointer>
#include <QShortcut>
#include <QStandardItemModel>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTimer>

#include "keeping/kept_secrets.h"
#include "mib/answer_text.h"
#include "mib/mib_index.h"
#include "request/agent_address.h"
#include "security/snmpv3_module.h"
#include "session/snmpv3_loader.h"
#include "text/text_pieces.h"
#include "window/kept_agents_window.h"
#include "window/mib_names_model.h"
#include "window/mib_tree_window.h"
#include "window/snmpv3_dialog.h"
#include "window/walk_runner.h"
#include "window/set_dialog.h"
#include "window/walk_window.h"
#include "window/watch_runner.h"
#include "window/watch_window.h"

namespace pellinor {
namespace {

// The layout is drawn in pixels at 96 dpi; Qt scales it on denser screens.
constexpr int kClientWidth = 443;
constexpr int kClientHeight = 191;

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

  mibTreeButton = new BandButton(tr("MIB tree"), this);
  mibTreeButton->setAutoDefault(false);
  mibTreeButton->setAccessibleName(tr("MIB tree"));
  const QString browsing = tr("Opens the tree of every object the loaded MIB modules define: find one by name or by "
                              "what its description says, read its definition, and see which of them the agent has.");
  mibTreeButton->setToolTip(browsing);
  mibTreeButton->setAccessibleDescription(browsing);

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
  setTabOrder(watchButton, mibTreeButton);
  setTabOrder(mibTreeButton, Text4);

  pwSocket = new UdpEndpoint(this);
  pressDriver_ = std::make_unique<EngineDriver<PressOutcome>>(
      press_, pwSocket, [this](PressOutcome&& outcome) { showPress(std::move(outcome)); });
  connect(Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
  connect(walkButton, &QPushButton::clicked, this, &Form1::walkButton_Click);
  connect(watchButton, &QPushButton::clicked, this, &Form1::watchButton_Click);
  connect(mibTreeButton, &QPushButton::clicked, this, &Form1::mibTreeButton_Click);
  // The OID box's own menu, with "Show in MIB tree" below it.
  Text3->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(Text3, &QWidget::customContextMenuRequested, this, &Form1::Text3_ContextMenu);
  treeSocket_ = new UdpEndpoint(this);
  treePressDriver_ = std::make_unique<EngineDriver<PressOutcome>>(
      treePress_, treeSocket_, [this](PressOutcome&& outcome) { showTreePress(std::move(outcome)); });
  // What the tree found at an agent holds only while the agent and the settings asked stay.
  connect(Text7, &QLineEdit::textEdited, this, &Form1::agentSettingsChanged);
  connect(Text2, &QLineEdit::textEdited, this, &Form1::agentSettingsChanged);
  connect(versionBox, &QComboBox::currentIndexChanged, this, &Form1::agentSettingsChanged);
  connect(pwSocket, &UdpEndpoint::batchEnded, this, &Form1::pwSocket_BatchEnded);
  connect(Text3, &QLineEdit::textEdited, this, &Form1::Text3_TextEdited);
  // Choosing SNMPv3, even again, opens its settings; any change of kind swaps the second box.
  connect(versionBox, &QComboBox::activated, this, &Form1::versionBox_Activated);
  connect(versionBox, &QComboBox::currentIndexChanged, this, &Form1::versionBox_Changed);

  mibLoader = new MibLoader(this);
  connect(mibLoader, &MibLoader::finished, this, &Form1::mibLoader_Finished);

  // The address box's own menu, with keeping below it; its list holds the kept agents.
  keeper = new AgentKeeper(this);
  connect(keeper, &AgentKeeper::changed, this, &Form1::keeper_Changed);
  Text7->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(Text7, &QWidget::customContextMenuRequested, this, &Form1::Text7_ContextMenu);
  // The menu key opens it; Shift+F10 too, as elsewhere on the desktop.
  auto* menuKey = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), Text7, nullptr, nullptr, Qt::WidgetShortcut);
  connect(menuKey, &QShortcut::activated, this, [this] { Text7_ContextMenu(QPoint(0, Text7->height())); });
  Text7->setAccessibleDescription(tr("Kept agents are offered by name or address as you type. Its context menu "
                                     "(Shift+F10) keeps this agent or lists the kept ones."));
  connect(Text7, &QLineEdit::textEdited, this, &Form1::Text7_TextEdited);
  // A keyring answer for an agent chosen before the user typed another address is not wanted.
  connect(Text7, &QLineEdit::textEdited, this, [this] {
    ++choice_;
    takingSecrets_ = false;
  });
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
      // "MIB tree" in the same band, under the right end of the OID box.
      {mibTreeButton, {326, 43, 60, 13}},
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

  const Settings settings = sendSettings(destination, Community);
  if (!settings.addressRefusal.isEmpty()) {
    writeBoxes(std::nullopt, settings.addressRefusal);
    return;
  }
  pressAsked_ = AskedUnder{destination.trimmed(), settings.target};
  Expected<Arcs> oid = oidAsked(Oid);
  if (!oid.ok()) {
    writeBoxes(std::nullopt, QString::fromStdString(oid.error()));
    return;
  }
  if (!settings.snmpv3Refusal.isEmpty()) {
    writeBoxes(std::nullopt, settings.snmpv3Refusal);
    return;
  }
  press_.ask(settings.target, RequestPdu{getType, std::move(oid).value()});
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

void Form1::walkButton_Click() { openWalk(Text3->text()); }

void Form1::watchButton_Click() { openWatch(Text3->text()); }

Form1::Settings Form1::settingsNow() { return sendSettings(Text7->text(), Text2->text()); }

Form1::Settings Form1::sendSettings(const QString& address, const QString& community) {
  Settings settings;
  const AgentAddress agent = parseAgentAddress(address.toStdString(), defaultPort_);
  const auto version = static_cast<std::uint8_t>(versionBox->currentData().toUInt());
  const bool v3 = Exchange::needsSnmpv3(version);
  settings.target = Target{agent.ok() ? agent.host : std::string(), agent.ok() ? agent.port : defaultPort_, version,
                           community.toStdString(), v3 ? snmpv3Settings_ : UsmCredentials{}};
  settings.agentText = agent.ok() ? QString::fromStdString(agent.host) : address.trimmed();
  if (!agent.ok()) settings.addressRefusal = QString::fromStdString(agent.refusal);
  if (v3 && !loadSnmpv3()) settings.snmpv3Refusal = snmpv3Missing_;
  if (takingSecrets_)
    settings.snmpv3Refusal =
        tr("The secrets of \"%1\" are still on their way from the desktop keyring: try again in a moment.").arg(chosenName_);
  return settings;
}

void Form1::openWalk(const QString& oidText) {
  // The walk's window says whatever stops it; the main window's boxes stay as they are.
  Expected<Arcs> oid = oidAsked(oidText);
  const Arcs root = oid.ok() ? oid.value() : Arcs{};
  const QString walked = oid.ok() ? QString::fromStdString(names().nameOf(root)) : oidText.trimmed();
  const Settings settings = settingsNow();
  auto* window = new WalkWindow(namesNow(), walked, settings.agentText, root, this);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->show();
  connect(window, &WalkWindow::showInTreeRequested, this, [this](const Arcs& oid) { showMibTree(oid); });
  // A row is set at the walk's agent, under what the walk was sent under.
  connect(window, &WalkWindow::setRequested, this, [this, settings](const Arcs& oid) { openSet(oid, settings); });
  if (const QString refusal = settings.refusal(oid.ok() ? QString() : QString::fromStdString(oid.error()));
      !refusal.isEmpty())
    return window->finish(WalkWindow::End::Ended, refusal);
  const bool v3 = Exchange::needsSnmpv3(settings.target.version);
  auto* runner = new WalkRunner(window, settings.target, root, snmpv3_.get(), namesNow(),
                                [window](WalkProgress&& progress) { window->showProgress(std::move(progress)); });
  connect(window, &WalkWindow::stopRequested, runner, &WalkRunner::stop);
  if (v3) connect(this, &Form1::passphrasesForgotten, runner, &WalkRunner::passphrasesForgotten);
  // The walk's rows are watched at the walk's agent, with the credentials the walk took.
  connect(window, &WalkWindow::watchRequested, this,
          [this, window, target = settings.target, agentText = settings.agentText](const std::vector<Arcs>& oids) {
            startWatch(target, oids, agentText, {}, window);
          });
  runner->start();
}

void Form1::openWatch(const QString& oidText) {
  // As with a walk, the watch's window says whatever stops it.
  Expected<Arcs> oid = oidAsked(oidText);
  const Settings settings = settingsNow();
  const QString refusal = settings.refusal(oid.ok() ? QString() : QString::fromStdString(oid.error()));
  std::vector<Arcs> oids;
  if (oid.ok()) oids.push_back(std::move(oid).value());
  startWatch(settings.target, oids, settings.agentText, refusal, nullptr, oidText);
}

void Form1::startWatch(const Target& target, const std::vector<Arcs>& oids, const QString& agentText, QString refusal,
                       WalkWindow* fromWalk, const QString& typed) {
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
  QString watched = objects.empty() ? typed.trimmed() : QString::fromStdString(objects.front().name);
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

QString Form1::askedAgentText(const Exchange& exchange) const {
  const QString address = shownAddress(addressOf(exchange.askedAgent()));
  const QString host = QString::fromStdString(exchange.target().host);
  const bool named = QHostAddress(host).isNull();
  return tr("%1 port %2").arg(named ? QStringLiteral("%1 (%2)").arg(host, address) : address).arg(exchange.askedAgent().port);
}

void Form1::showPress(PressOutcome&& outcome) {
  showPressOutcome(std::move(outcome));
  // Said below what the press came to.
  keptEngineChanged();
}

void Form1::showPressOutcome(PressOutcome&& outcome) {
  switch (outcome.kind) {
    case PressOutcome::Kind::Refused:
    case PressOutcome::Kind::SendFailed:
      return writeBoxes(std::nullopt, QString::fromStdString(outcome.text));
    case PressOutcome::Kind::NoAnswer:
      writeBoxes(std::nullopt, tr("No answer from %1 after %2 seconds. %3")
                                   .arg(askedAgentText(press_.exchange()), QString::number(outcome.waited.count() / 1000.0),
                                        QString::fromStdString(outcome.text)));
      if (pendingKeep_)
        sayKeeping(tr("\"%1\" is not kept yet: it will be once the agent answers.").arg(pendingKeep_->name));
      return;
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
                        .arg(askedAgentText(press_.exchange()), QString::fromStdString(suggestion)));
    return;
  }
  const bool answered = decoded.kind == Decoded::Kind::Answer;
  writeAfterBatch(answered ? std::optional(QString::fromStdString(decoded.oidText())) : std::nullopt,
                  QString::fromStdString(responsesText(decoded)), QString::fromStdString(outcome.verdict.meaning));
  // An error the agent said itself, unless a mere report, shows the settings reached it too.
  if (answered || (decoded.kind == Decoded::Kind::AgentError && !decoded.report)) pressAnswered();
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
  // The kept agents once the window is up, as the MIB files: reading them must not delay it.
  // What could not be read is said where the user looks.
  QTimer::singleShot(50, this, [this] {
    const QString problems = keeper->load();
    if (!problems.isEmpty()) sayKeeping(problems);
  });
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
  treePress_.setNames(names_.get());
  // An open tree is made again with the user's modules in it.
  if (mibTree_) mibTree_->setNames(names_);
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
  agentSettingsChanged();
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
    treePress_.setSnmpv3(snmpv3_.get());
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

void Form1::mibTreeButton_Click() { showMibTree(); }

void Form1::showMibTree(const std::optional<Arcs>& oid) {
  if (!mibTree_) {
    mibTree_ = new MibTreeWindow(namesNow(), this);
    mibTree_->setAttribute(Qt::WA_DeleteOnClose);
    connect(mibTree_, &MibTreeWindow::getRequested, this, &Form1::treeGet);
    connect(mibTree_, &MibTreeWindow::walkRequested, this, &Form1::openWalk);
    connect(mibTree_, &MibTreeWindow::watchRequested, this, &Form1::openWatch);
    connect(mibTree_, &MibTreeWindow::useRequested, this, [this](const QString& name) {
      Text3->setText(name);
      activateWindow();
      Text3->setFocus();
    });
    connect(mibTree_, &MibTreeWindow::agentWalkRequested, this, &Form1::treeAgentWalk);
    connect(mibTree_, &MibTreeWindow::setRequested, this, [this](const Arcs& oid) { openSet(oid, settingsNow()); });
    connect(mibTree_, &MibTreeWindow::agentWalkStopRequested, this, [this] {
      if (treeWalk_) treeWalk_->stop();
    });
  }
  mibTree_->show();
  mibTree_->raise();
  mibTree_->activateWindow();
  if (oid) mibTree_->showObject(*oid);
}

void Form1::Text3_ContextMenu(const QPoint& at) {
  QMenu* menu = Text3->createStandardContextMenu();
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->addSeparator();
  menu->addAction(tr("Show in MIB tree"), this, [this] {
    const Expected<Arcs> oid = oidAsked(Text3->text());
    showMibTree(oid.ok() ? std::optional(oid.value()) : std::nullopt);
    // What does not read as an object is found instead: the Find box says what it makes of it.
    if (!oid.ok()) mibTree_->findText(Text3->text().trimmed());
  });
  // Without a nested event loop: answers keep arriving while the menu is open.
  menu->popup(Text3->mapToGlobal(at));
}

void Form1::treeGet(const Arcs& oid, bool next) {
  treePress_.end();
  treePressDriver_->cancel();
  const Settings settings = settingsNow();
  if (const QString refusal = settings.refusal(); !refusal.isEmpty()) {
    if (mibTree_) mibTree_->showGot(refusal, QString(), std::nullopt);
    return;
  }
  treePress_.ask(settings.target, RequestPdu{next ? kGetNextRequest : kGetRequest, oid});
  treePressDriver_->start();
}

void Form1::showTreePress(PressOutcome&& outcome) {
  if (!mibTree_) return;
  switch (outcome.kind) {
    case PressOutcome::Kind::Refused:
    case PressOutcome::Kind::SendFailed:
      return mibTree_->showGot(QString::fromStdString(outcome.text), QString(), std::nullopt);
    case PressOutcome::Kind::NoAnswer:
      return mibTree_->showGot(tr("No answer from %1 after %2 seconds. %3")
                                   .arg(askedAgentText(treePress_.exchange()),
                                        QString::number(outcome.waited.count() / 1000.0),
                                        QString::fromStdString(outcome.text)),
                               QString(), std::nullopt);
    case PressOutcome::Kind::Shown:
      break;
  }
  const Decoded& decoded = outcome.verdict.decoded;
  if (decoded.kind == Decoded::Kind::OtherSender) {
    return mibTree_->showGot(tr("An answer came from %1 port %2, not from %3, which was asked; it is not shown.")
                                 .arg(shownAddress(addressOf(outcome.sender)))
                                 .arg(outcome.sender.port)
                                 .arg(askedAgentText(treePress_.exchange())),
                             QString(), std::nullopt);
  }
  const bool answered = decoded.kind == Decoded::Kind::Answer && !decoded.bindings.empty();
  mibTree_->showGot(QString::fromStdString(normalisedLineBreaks(responsesText(decoded))),
                    QString::fromStdString(outcome.verdict.meaning),
                    answered ? std::optional(decoded.bindings.front().oid) : std::nullopt);
}

void Form1::treeAgentWalk(const Arcs& root) {
  if (!mibTree_) return;
  if (treeWalk_) treeWalk_->deleteLater();
  const Settings settings = settingsNow();
  if (const QString refusal = settings.refusal(); !refusal.isEmpty()) {
    WalkProgress ended;
    ended.end = Walk::End::Ended;
    ended.note = refusal.toStdString();
    return mibTree_->agentWalkProgress(std::move(ended));
  }
  MibTreeWindow* tree = mibTree_;
  auto* runner = new WalkRunner(tree, settings.target, root, snmpv3_.get(), namesNow(),
                                [tree](WalkProgress&& progress) { tree->agentWalkProgress(std::move(progress)); });
  treeWalk_ = runner;
  if (Exchange::needsSnmpv3(settings.target.version))
    connect(this, &Form1::passphrasesForgotten, runner, &WalkRunner::passphrasesForgotten);
  runner->start();
}

void Form1::openSet(const Arcs& oid, const Settings& settings) {
  auto* dialog = new SetDialog(namesNow(), oid, settings.target, settings.agentText, snmpv3_.get(), settings.refusal(), this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->show();
}

void Form1::agentSettingsChanged() {
  if (mibTree_) mibTree_->forgetAgentMarks(tr("the agent or its settings changed"));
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

namespace pellinor {
namespace {

constexpr int kAgentMatchRole = Qt::UserRole + 1;  // "name address", which typing matches anywhere
constexpr int kAgentIdRole = Qt::UserRole + 2;

}  // namespace

void Form1::Text7_ContextMenu(const QPoint& at) {
  QMenu* menu = Text7->createStandardContextMenu();
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->addSeparator();
  menu->addAction(tr("Keep this agent…"), this, &Form1::askToKeepAgent);
  menu->addAction(tr("Kept agents…"), this, &Form1::showKeptAgents);
  // Without a nested event loop: answers keep arriving while the menu is open.
  menu->popup(Text7->mapToGlobal(at));
}

void Form1::askToKeepAgent() {
  const Settings now = settingsNow();
  if (const QString refusal = now.refusal(); !refusal.isEmpty()) return sayKeeping(tr("Not kept: %1").arg(refusal));
  if (!keepDialog) {
    keepDialog = new KeepAgentDialog(this);
    connect(keepDialog, &QDialog::accepted, this, [this] { keepAgent(keepDialog->name()); });
  }
  const Target& target = now.target;
  QString what;
  if (target.version != kSnmpV3) {
    what = tr("Kept: the address, %1 and the community. The community goes to the desktop keyring, never to a file.")
               .arg(QString::fromStdString(versionName(target.version)));
  } else {
    const UsmCredentials& usm = target.usm;
    const QString level = !usm.auth ? QStringLiteral("noAuthNoPriv") : usm.priv ? QStringLiteral("authPriv") : QStringLiteral("authNoPriv");
    what = tr("Kept: the address, SNMPv3, the user, the protocols (%1) and the context. Its keys, localized to the "
              "agent's engine, go to the desktop keyring; the passphrases are never kept.")
               .arg(level);
  }
  what += tr(" Where no desktop keyring answers, the agent is kept without its secrets, which are then asked for when "
             "it is chosen. An agent is kept once it has answered.");
  keepDialog->ask(Text7->text().trimmed(), what, [this](const QString& name) {
    for (const KeptAgent& agent : keeper->agents())
      if (agent.name == name.toStdString())
        return tr("%1, %2%3")
            .arg(QString::fromStdString(agent.address), QString::fromStdString(versionName(agent.version)),
                 agent.user.empty() ? QString() : tr(", user %1").arg(QString::fromStdString(agent.user)));
    return QString();
  });
  keepDialog->open();
}

bool Form1::sameSettings(const AskedUnder& a, const AskedUnder& b) {
  const Target& x = a.target;
  const Target& y = b.target;
  if (a.address != b.address || x.host != y.host || x.port != y.port || x.version != y.version ||
      x.community != y.community)
    return false;
  if (x.version != kSnmpV3) return true;
  return x.usm.auth == y.usm.auth && x.usm.priv == y.usm.priv && x.usm.authKey == y.usm.authKey &&
         x.usm.privKey == y.usm.privKey && x.usm.contextName == y.usm.contextName && x.usm.localizedTo == y.usm.localizedTo;
}

void Form1::keepAgent(const QString& name) {
  const Settings now = settingsNow();
  if (const QString refusal = now.refusal(); !refusal.isEmpty()) return sayKeeping(tr("Not kept: %1").arg(refusal));
  const AskedUnder asked{Text7->text().trimmed(), now.target};
  if (answered_ && sameSettings(*answered_, asked)) {
    pendingKeep_.reset();
    return keepAnswered(name, *answered_);
  }
  pendingKeep_ = PendingKeep{name, asked};
  sayKeeping(tr("\"%1\" will be kept once %2 port %3 answers: press Conn. An agent is kept only after it has "
                "answered, with the settings it answered under, so that what is kept is known to work.")
                 .arg(name, now.agentText)
                 .arg(now.target.port));
}

void Form1::keepAnswered(const QString& name, const AskedUnder& asked) {
  const Target& target = asked.target;
  KeptAgent agent;
  agent.name = name.toStdString();
  agent.address = asked.address.toStdString();
  agent.version = target.version;
  Secret secret;
  if (target.version == kSnmpV3) {
    agent.user = QString::fromStdString(target.community).trimmed().toStdString();
    agent.auth = target.usm.auth;
    agent.priv = target.usm.auth ? target.usm.priv : std::nullopt;
    agent.context = target.usm.contextName;
    if (agent.auth) {
      std::optional<LocalizedKeys> keys =
          snmpv3_ ? snmpv3_->localizedKeys(Exchange::engineKey(target), target.usm) : std::nullopt;
      if (!keys)
        return sayKeeping(tr("\"%1\" was not kept: its keys were forgotten since it answered. Type the passphrases "
                             "again, press Conn, and keep it then.")
                              .arg(name));
      secret = packKeys(*keys);
    }
  } else {
    secret = packCommunity(target.community);
  }
  QPointer<Form1> self(this);
  keeper->keep(std::move(agent), std::move(secret), [self](const QString& said) {
    if (self) self->sayKeeping(said);
  });
}

void Form1::pressAnswered() {
  answered_ = pressAsked_;
  if (!pendingKeep_ || !answered_) return;
  // The agent the user meant: its address, version and (SNMPv3) user; the community or the
  // passphrases may have been mended since.
  const AskedUnder& waited = pendingKeep_->asked;
  const bool v3 = waited.target.version == kSnmpV3;
  if (waited.address != answered_->address || waited.target.version != answered_->target.version ||
      (v3 && QString::fromStdString(waited.target.community).trimmed() !=
                 QString::fromStdString(answered_->target.community).trimmed()))
    return;
  const QString name = pendingKeep_->name;
  pendingKeep_.reset();
  keepAnswered(name, *answered_);
}

void Form1::keptEngineChanged() {
  if (!pressAsked_ || !snmpv3_) return;
  const Target& target = pressAsked_->target;
  if (target.version != kSnmpV3 || target.usm.localizedTo.empty()) return;
  const Octets& now = snmpv3_->engineId(Exchange::engineKey(target));
  if (now.empty() || now == target.usm.localizedTo) return;
  // Asked once for these settings: a second press under the same stale keys says it again.
  if (snmpv3Settings_.localizedTo != target.usm.localizedTo) return;
  snmpv3Settings_.localizedTo.clear();
  snmpv3Settings_.authKey.reset();
  snmpv3Settings_.privKey.reset();
  // Said in place of the request's own failure, which the user could not act on.
  const QString agent = askedAgentText(press_.exchange());
  const QString words = tr("%1 now answers as another SNMPv3 engine than the one its keys were kept for: it was "
                           "replaced, or its engine ID was reset, so the kept keys no longer fit (engine %2 then, %3 "
                           "now).")
                            .arg(agent, QString::fromStdString(hexDigits(target.usm.localizedTo)),
                                 QString::fromStdString(hexDigits(now)));
  if (batchResponses_) batchResponses_->clear();
  else writeBoxes(std::nullopt, QString());
  askSecretsAgain(chosenName_.isEmpty() ? pressAsked_->address : chosenName_, words, kSnmpV3);
}

void Form1::askSecretsAgain(const QString& name, const QString& why, std::uint8_t version) {
  pendingKeep_ = PendingKeep{name, AskedUnder{Text7->text().trimmed(), settingsNow().target}};
  pendingKeep_->asked.target.version = version;
  if (version != kSnmpV3) {
    Text2->clear();
    Text2->setFocus();
    return sayKeeping(tr("Type the community of \"%1\" into the Community String box and press Conn. %2 Once the "
                         "agent answers, it is kept again.")
                          .arg(name, why));
  }
  const QString words =
      tr("Type the passphrases of \"%1\" again. %2 Once the agent answers, its keys are kept again.").arg(name, why);
  sayKeeping(words);
  if (!snmpv3Ready()) return;
  versionBox_Activated(versionBox->findData(kSnmpV3));
  if (snmpv3Dialog) snmpv3Dialog->askAgain(words);
}

void Form1::showKeptAgents() {
  if (!keptWindow_) {
    keptWindow_ = new KeptAgentsWindow(*keeper, this);
    // Kept when closed, and shown again: a window closed and reopened at once must not be one
    // that is on its way out.
    keptWindow_->setWindowFlag(Qt::Window);
    connect(keptWindow_, &KeptAgentsWindow::chosen, this, &Form1::chooseKeptAgent);
  }
  keptWindow_->show();
  keptWindow_->raise();
  keptWindow_->activateWindow();
}

void Form1::keeper_Changed() {
  // The list exists once the address box was first typed in: a start that never types one pays
  // nothing for it.
  if (agentCompleter_) fillAgentCompleter();
}

void Form1::Text7_TextEdited(const QString& text) {
  if (agentCompleter_ || keeper->agents().empty()) return;
  agentCompleter_ = new QCompleter(this);
  agentCompleter_->setCompletionRole(kAgentMatchRole);
  agentCompleter_->setCaseSensitivity(Qt::CaseInsensitive);
  agentCompleter_->setFilterMode(Qt::MatchContains);
  agentCompleter_->setCompletionMode(QCompleter::PopupCompletion);
  agentCompleter_->setMaxVisibleItems(8);
  agentCompleter_->popup()->setMinimumWidth(300);
  agentCompleter_->popup()->setAccessibleName(tr("Kept agents"));
  connect(agentCompleter_, qOverload<const QModelIndex&>(&QCompleter::activated), this,
          &Form1::agentCompleter_Activated);
  fillAgentCompleter();
  Text7->setCompleter(agentCompleter_);
  // The completer listens from now on; this keystroke's text still deserves its list.
  agentCompleter_->setCompletionPrefix(text);
  agentCompleter_->complete();
}

void Form1::fillAgentCompleter() {
  // Completed by name and by address: the list matches either, anywhere in it.
  auto* model = new QStandardItemModel(this);
  for (const KeptAgent& agent : keeper->agents()) {
    const QString name = QString::fromStdString(agent.name);
    const QString address = QString::fromStdString(agent.address);
    QString shown = name == address ? name : name + QStringLiteral(" — ") + address;
    shown += QStringLiteral(" (") + QString::fromStdString(versionName(agent.version));
    if (!agent.user.empty()) shown += tr(", user %1").arg(QString::fromStdString(agent.user));
    shown += QStringLiteral(")");
    auto* item = new QStandardItem(shown);
    item->setData(name + QStringLiteral(" ") + address, kAgentMatchRole);
    item->setData(QString::fromStdString(agent.id), kAgentIdRole);
    item->setEditable(false);
    model->appendRow(item);
  }
  QAbstractItemModel* old = agentCompleter_->model();
  agentCompleter_->setModel(model);
  if (old && old->parent() == this) old->deleteLater();
}

void Form1::agentCompleter_Activated(const QModelIndex& index) {
  const std::string id = index.data(kAgentIdRole).toString().toStdString();
  // After the box has taken the completion's own text, which the agent's settings then replace.
  QTimer::singleShot(0, this, [this, id] { chooseKeptAgent(id); });
}

void Form1::chooseKeptAgent(const std::string& id) {
  const KeptAgent* found = keeper->agent(id);
  if (!found) return;
  const KeptAgent agent = *found;
  ++choice_;
  chosenId_ = agent.id;
  chosenName_ = QString::fromStdString(agent.name);
  pendingKeep_.reset();
  Text7->setText(QString::fromStdString(agent.address));
  // The version list swaps the second box's text for the other kind; the agent's goes in after.
  versionBox->setCurrentIndex(versionBox->findData(agent.version));
  const bool v3 = agent.version == kSnmpV3;
  Text2->setText(v3 ? QString::fromStdString(agent.user) : QString());
  if (v3) {
    if (!snmpv3Ready()) return;
    snmpv3Settings_ = UsmCredentials{.auth = agent.auth, .authKey = {}, .priv = agent.priv, .privKey = {},
                                     .contextName = agent.context, .localizedTo = {}};
  }
  agentSettingsChanged();
  takingSecrets_ = true;
  const std::uint64_t choice = choice_;
  QPointer<Form1> self(this);
  keeper->take(agent, [self, choice, agent](AgentKeeper::Taken taken) {
    if (self && self->choice_ == choice) self->takeKeptSecrets(agent, std::move(taken));
  });
}

void Form1::takeKeptSecrets(const KeptAgent& agent, AgentKeeper::Taken taken) {
  takingSecrets_ = false;
  const QString name = QString::fromStdString(agent.name);
  const bool v3 = agent.version == kSnmpV3;
  if (taken.secrets && v3 && agent.auth) {
    std::optional<LocalizedKeys>& keys = taken.secrets->keys;
    if (!keys || keys->authKey.empty() || (agent.priv && keys->privKey.empty())) {
      taken.secrets.reset();
      taken.why = tr("its keyring entry does not hold the keys its security level needs.");
    }
  }
  if (!taken.secrets) return askSecretsAgain(name, taken.why, agent.version);
  QString secrets;
  if (v3) {
    if (agent.auth) {
      LocalizedKeys& keys = *taken.secrets->keys;
      snmpv3Settings_.authKey = snmpv3_->adoptKey(std::move(keys.authKey));
      if (agent.priv) snmpv3Settings_.privKey = snmpv3_->adoptKey(std::move(keys.privKey));
      snmpv3Settings_.localizedTo = keys.engineId;
      secrets = tr(", its keys from the desktop keyring");
    }
  } else {
    Text2->setText(QString::fromStdString(taken.secrets->community));
    secrets = tr(", its community from the desktop keyring");
  }
  agentSettingsChanged();
  writeBoxes(std::nullopt, tr("\"%1\": %2, %3%4. Press Conn to ask it.")
                               .arg(name, QString::fromStdString(agent.address),
                                    QString::fromStdString(versionName(agent.version)), secrets));
}

void Form1::sayKeeping(const QString& text) {
  // Below the answer it follows, never in its place.
  if (batchResponses_) {
    *batchResponses_ += (batchResponses_->isEmpty() ? QString() : QStringLiteral("\n")) + text;
    return;
  }
  const QString shown = Text4->toPlainText();
  writeBoxes(std::nullopt, shown.isEmpty() ? text : shown + QStringLiteral("\n") + text, meaningLine->meaning());
}

}  // namespace pellinor
