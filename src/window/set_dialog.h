// The window that sets one object's value at one agent: the object read when it opens, a value box
// shaped by the object's SYNTAX (a list for an enumeration, a check box per bit, text or hex for an
// OCTET STRING, a type list for what the loaded MIBs do not know), a line that says what will be
// set before anything is, and the "Set" button, the only thing here that sends a SetRequest. What
// the agent answered, and what it holds after, goes in the "Set result" line.
#pragma once

#include <QWidget>
#include <memory>
#include <optional>

#include "exchange/set.h"
#include "mib/value_input.h"
#include "session/engine_driver.h"
#include "session/udp_endpoint.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QVBoxLayout;
class QGroupBox;

namespace pellinor {

class Snmpv3Module;

class SetDialog : public QWidget {
  Q_OBJECT

 public:
  // `readTarget` is what the main window sends under now: the object is read, and read again after
  // the Set, under it; the Set goes under the write community typed here, or the same SNMPv3 user.
  // `refusal`, when given, says why nothing can be sent (an address that does not read, say).
  SetDialog(std::shared_ptr<const MibIndex> names, Arcs oid, Target readTarget, QString agentText, Snmpv3Module* v3,
            const QString& refusal, QWidget* parent);
  ~SetDialog() override;

  // Tests shorten the wait for an answer rather than wait three seconds each.
  void setWait(std::chrono::milliseconds wait) { engine_.setWait(wait); }
  UdpEndpoint* endpoint() const { return endpoint_.get(); }

  QLabel* objectLine;     // the object's name and OID
  QLabel* syntaxLine;     // its SYNTAX as written, ranges and MAX-ACCESS
  QLabel* currentLine;    // its value as read when the window opened (and after a Set)
  QComboBox* typeList;    // "Type": the SYNTAX's own type, or one named in words
  QLineEdit* valueBox;    // "Value": the value typed
  QComboBox* labelList;   // "Value" for an enumeration: its labels
  QGroupBox* bitsGroup;   // "Bits": one check box per named bit
  QRadioButton* textForm; // "Text" and "Hex": how an OCTET STRING is typed
  QRadioButton* hexForm;
  QLineEdit* writeCommunity;  // "Write community", filled with the main window's community
  QLabel* confirmLine;    // what will be set, to what, and where: follows the value as it is typed
  QPushButton* setButton;
  QPushButton* closeButton;
  QLabel* resultLine;     // "Set result"

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private slots:
  void setButton_Click();
  void typeList_Changed(int index);
  void form_Toggled();

 private:
  // The value as typed, by the SYNTAX or the type chosen; why it cannot be sent otherwise.
  Expected<SnmpValue> typedValue() const;
  // Which input shows: the box, the labels or the bits.
  void showInputFor(const std::optional<SnmpValue>& fill);
  void updateConfirmation();
  void showOutcome(SetOutcome&& outcome);
  void showRead(const PressOutcome& outcome, bool afterSet);
  QString nameText() const;
  QString noAnswerText(const PressOutcome& outcome) const;
  bool bySyntax() const;  // the SYNTAX's own type is chosen (the object is known)

  std::shared_ptr<const MibIndex> names_;
  Arcs oid_;
  Target readTarget_;
  QString agentText_;
  std::optional<ValueSyntax> syntax_;  // none: the loaded MIBs do not know the object
  std::string objectName_;
  std::optional<SnmpValue> current_;
  std::optional<SnmpValue> sent_;
  QString setWords_;  // what the Set's own answer said, before the read after it
  bool setUnderWay_ = false;  // from "Set" until the read after it has said what the agent holds
  bool setTaken_ = false;    // the agent answered the Set without an error
  bool setRefused_ = false;  // the agent answered it with an error
  QVBoxLayout* bitsLayout_ = nullptr;
  QScrollArea* bitsScroll_ = nullptr;
  std::vector<QCheckBox*> bitBoxes_;
  SetEngine engine_;
  std::unique_ptr<UdpEndpoint> endpoint_;
  std::unique_ptr<EngineDriver<SetOutcome>> driver_;
};

}  // namespace pellinor
