// The program's one window: three inputs, the "Conn" button, the responses box, and the UDP
// endpoint through which requests go out and answers come in.
#pragma once

#include <QComboBox>
#include <QPushButton>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "exchange/press.h"
#include "session/agent_keeper.h"
#include "window/kept_agents_window.h"
#include "session/engine_driver.h"
#include "session/udp_endpoint.h"
#include "window/conn_button.h"
#include "window/meaning_line.h"
#include "window/mib_tree_window.h"
#include "window/mib_loader.h"
#include "window/responses_box.h"

namespace pellinor {

class Snmpv3Dialog;
class Snmpv3Module;
class WalkRunner;
class WalkWindow;

class Form1 : public QWidget {
  Q_OBJECT

 public:
  // The port asked when the address box names none. Tests give another, so that an agent can
  // listen on a free loopback port.
  explicit Form1(quint16 defaultPort = kAgentPort, QWidget* parent = nullptr);
  ~Form1() override;

  // How long after a request went out the window says that no answer came.
  static constexpr std::chrono::milliseconds kNoAnswerNotice = PressEngine::kNoAnswerNotice;
  // Tests shorten it rather than wait three seconds each.
  void setNoAnswerNoticeDelay(std::chrono::milliseconds delay) { press_.setWait(delay); }

  // Builds one GetRequest (or PDU `getType`) from the three texts and sends it to the agent.
  // A request that cannot be built, or an address that cannot be reached, is explained in the
  // responses box instead.
  void snmpSend(const QString& destination, const QString& Community, const QString& Oid, std::uint8_t getType);

  QLabel* Label1;        // caption of the address box
  QLineEdit* Text7;      // the agent's address
  QLabel* Label2;        // caption of the community box ("User Name" while SNMPv3 is chosen)
  QLineEdit* Text2;      // the community string, or the SNMPv3 user name
  QLineEdit* Text3;      // the object identifier; an answer writes its binding's name back here
  QLabel* Label3;        // caption of the OID box, above the button
  ConnButton* Command1;  // "Conn": sends the request; with Shift held, asks for the next object
  QComboBox* versionBox;  // the SNMP version asked with: SNMPv1 (at start), SNMPv2c or SNMPv3, for this run only
  QPushButton* walkButton;  // "Walk": the subtree under the OID box, in a window of its own
  QPushButton* watchButton;  // "Watch": the object in the OID box, asked every few seconds, in a window of its own
  QPushButton* mibTreeButton;  // "MIB tree": every object the loaded modules define, in a window of its own
  QLabel* Label4;        // caption of the responses box
  ResponsesBox* Text4;  // the decoded value, or why there is none
  MeaningLine* meaningLine;  // what the value in the responses box means, named as its MIB names it
  // The press's own UDP endpoint, which its driver sends requests through and receives answers
  // on, at one system-chosen port; tests send to that port.
  UdpEndpoint* pwSocket;
  MibLoader* mibLoader;   // reads the user's own MIB files once the window is shown
  Snmpv3Dialog* snmpv3Dialog = nullptr;  // the SNMPv3 settings; made when SNMPv3 is first chosen
  // The one MIB tree window, made when first asked for; null while none is open.
  MibTreeWindow* mibTree() const { return mibTree_; }
  // Opens the MIB tree (or raises it), at the object nearest above `oid` where one is given.
  void showMibTree(const std::optional<Arcs>& oid = std::nullopt);

  // Agents kept on the user's word: their file and keyring.
  AgentKeeper* keeper;
  KeepAgentDialog* keepDialog = nullptr;  // made when first asked for
  // The kept agents' list, made when first asked for; null while none is open.
  KeptAgentsWindow* keptAgentsWindow() const { return keptWindow_; }
  // Asks for a name under which to keep the agent in the boxes ("Keep this agent…").
  void askToKeepAgent();
  // Keeps the agent in the boxes under `name`, at once if it has answered under these very
  // settings, otherwise once it does.
  void keepAgent(const QString& name);
  // Opens the kept agents' list ("Kept agents…").
  void showKeptAgents();
  // Fills the boxes and the SNMPv3 settings with a kept agent's, secrets taken from the keyring.
  void chooseKeptAgent(const std::string& id);
  // The list the address box completes from, by name and by address: made when the box is first
  // typed in while agents are kept.
  QCompleter* agentCompleter() const { return agentCompleter_; }

 signals:
  // Every SNMPv3 key was wiped: walks and watches under them end.
  void passphrasesForgotten();

 protected:
  void showEvent(QShowEvent* event) override;

 private slots:
  void Command1_Click();
  void walkButton_Click();
  void watchButton_Click();
  void mibTreeButton_Click();
  void Text3_ContextMenu(const QPoint& at);
  void Text7_ContextMenu(const QPoint& at);
  void keeper_Changed();
  void Text7_TextEdited(const QString& text);
  void agentCompleter_Activated(const QModelIndex& index);
  void pwSocket_BatchEnded();
  void Text3_TextEdited(const QString& text);
  void mibLoader_Finished(std::shared_ptr<const MibIndex> index);
  void versionBox_Activated(int index);
  void versionBox_Changed(int index);
  void snmpv3Dialog_Accepted();
  void snmpv3Dialog_PassphrasesForgotten();

 private:
  // Every write into the OID box and the responses box goes through here; a box given no text
  // keeps its own.
  // The meaning line always goes with the responses box: it describes only what that shows.
  void writeBoxes(const std::optional<QString>& oidText, const std::optional<QString>& responses,
                  const QString& meaning = QString());
  // What a datagram decided, kept until the whole batch it came in has been judged.
  void writeAfterBatch(const std::optional<QString>& oidText, const QString& responses,
                       const QString& meaning = QString());
  // The built-in names, and the user's once they are read.
  const MibIndex& names() const { return names_ ? *names_ : standardMibIndex(); }
  // What the user should know about the MIB files when a name is not found.
  QString mibFilesNote() const;
  // The whole meaning line, and below it the MIB files that could not be read.
  void setMeaningToolTip();
  // What the press came to: an answer, an error, the no-answer notice.
  void showPress(PressOutcome&& outcome);
  void showPressOutcome(PressOutcome&& outcome);
  // Places the widgets at their rectangles.
  void layOut();
  // Loads the SNMPv3 module once; false, with the reason in the responses box, if it cannot.
  bool snmpv3Ready();
  // The same without a word: snmpv3Missing_ says why.
  bool loadSnmpv3();
  // The OID box as arcs, a name looked up or dotted text read; the refusal otherwise.
  Expected<Arcs> oidAsked(const QString& text) const;
  // The names as they stand now, for a window that outlives a later reading of MIB files.
  std::shared_ptr<const MibIndex> namesNow() const;
  // What a request would be sent under now, taken from the boxes and the SNMPv3 settings.
  struct Settings {
    Target target;
    QString agentText;  // the address as the user should read it
    QString addressRefusal, snmpv3Refusal;
    // Why nothing can be sent, in the order the user reads the boxes: the address, the OID, SNMPv3.
    QString refusal(const QString& oidRefusal = QString()) const {
      return !addressRefusal.isEmpty() ? addressRefusal : !oidRefusal.isEmpty() ? oidRefusal : snmpv3Refusal;
    }
  };
  // The one maker of what a request is sent under: a press, a walk, a watch, the tree's Get and a
  // Set all take their target from here, so that none sends under settings the others would not.
  Settings sendSettings(const QString& address, const QString& community);
  // The same from the boxes as they stand.
  Settings settingsNow();
  // A walk or a watch of the object `oidText` names, each in a window of its own.
  void openWalk(const QString& oidText);
  void openWatch(const QString& oidText);
  // Opens a watch window for `oids` at `target`; where `refusal` (or the watch's own judge) says
  // why it cannot be, nothing is sent and the window says so, or, for rows chosen in the walk
  // window `fromWalk`, that window's status line. `typed` names the watch where no OID was read.
  void startWatch(const Target& target, const std::vector<Arcs>& oids, const QString& agentText, QString refusal,
                  WalkWindow* fromWalk = nullptr, const QString& typed = QString());
  // "10.0.0.1 port 161", or "agent.example.net (10.0.0.1) port 161" when a name was typed.
  QString askedAgentText(const Exchange& exchange) const;
  // The MIB tree's Get: asks the agent under the settings now, with a press of its own, and
  // hands what came back to the tree.
  void treeGet(const Arcs& oid, bool next);
  void showTreePress(PressOutcome&& outcome);
  // Walks the agent under `root` for the tree's marks.
  void treeAgentWalk(const Arcs& root);
  // A window that sets `oid` under `settings`: those of the walk it came from, or of now.
  void openSet(const Arcs& oid, const Settings& settings);
  // The agent or its settings changed: what the tree found at the agent no longer holds.
  void agentSettingsChanged();
  void fillAgentCompleter();
  // A line about keeping, below what the responses box shows.
  void sayKeeping(const QString& text);
  // A press's settings, as the user typed them.
  struct AskedUnder {
    QString address;  // the address box's text, trimmed
    Target target;
  };
  static bool sameSettings(const AskedUnder& a, const AskedUnder& b);
  // Keeps under `name` what `asked` was answered under.
  void keepAnswered(const QString& name, const AskedUnder& asked);
  // The agent answered (or its engine changed): a keep that waited for it goes on.
  void pressAnswered();
  void keptEngineChanged();
  // What the keyring gave for the agent chosen.
  void takeKeptSecrets(const KeptAgent& agent, AgentKeeper::Taken taken);
  // Asks for a kept agent's secrets again, saying why.
  void askSecretsAgain(const QString& name, const QString& why, std::uint8_t version);

  quint16 defaultPort_;
  // SNMPv3's keys and each agent's engine, from the module loaded when SNMPv3 is first chosen;
  // null until then, or if it could not be loaded (snmpv3Missing_ says why).
  // Declared before the press, which sends through it, so that it goes after the press.
  std::unique_ptr<Snmpv3Module> snmpv3_;
  // The press under way, from its first datagram to its answer, and its wait: the form keeps
  // none of it, and its driver does the sending and waiting.
  PressEngine press_;
  std::unique_ptr<EngineDriver<PressOutcome>> pressDriver_;
  // The MIB tree's own press, through its own endpoint: its answers never reach the boxes.
  PressEngine treePress_;
  UdpEndpoint* treeSocket_ = nullptr;
  std::unique_ptr<EngineDriver<PressOutcome>> treePressDriver_;
  QPointer<MibTreeWindow> mibTree_;
  QPointer<WalkRunner> treeWalk_;
  std::optional<QString> batchOid_;
  std::optional<QString> batchResponses_;
  QString batchMeaning_;
  QCompleter* oidCompleter_ = nullptr;  // made when the first name is typed
  std::shared_ptr<const MibIndex> names_;  // null until the user's MIB files have been read
  bool mibLoadStarted_ = false;
  // The SNMPv3 settings last taken: each press and walk starts with a copy, keys shared.
  UsmCredentials snmpv3Settings_;
  QString snmpv3Missing_;
  bool userNameShown_ = false;  // Text2 holds the SNMPv3 user name rather than the community
  QString otherText2_;          // what Text2 held for the other kind of version, put back on switching

  // What the press under way was asked under, and what last got an answer from its agent.
  std::optional<AskedUnder> pressAsked_;
  std::optional<AskedUnder> answered_;
  // A keep that waits for the agent to answer: kept under whatever settings it then answers.
  struct PendingKeep {
    QString name;
    AskedUnder asked;
  };
  std::optional<PendingKeep> pendingKeep_;
  // The kept agent last chosen, and which choice a keyring answer belongs to.
  std::string chosenId_;
  QString chosenName_;
  std::uint64_t choice_ = 0;
  bool takingSecrets_ = false;  // the chosen agent's secrets are still on their way from the keyring
  QCompleter* agentCompleter_ = nullptr;
  QPointer<KeptAgentsWindow> keptWindow_;
};

}  // namespace pellinor
