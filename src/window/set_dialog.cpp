/*
 * Lets the user change one SNMP value: reads it from the agent, offers an input that suits its
 * type, sends the Set and reads the value again to tell what came of it. Requests are handed to
 * engine_ and run by driver_, whose outcomes come back to showOutcome(); it words the Set's own
 * answer and passes both kinds of read to showRead(). Edits and a press of "Set" read the inputs
 * through the same typedValue(). current_ keeps the last value read and sent_ the last value sent,
 * which the closing verdict compares with the read-back.
 */
#include "window/set_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QKeyEvent>
#include <QVBoxLayout>

#include <algorithm>

#include "mib/answer_text.h"
#include "mib/set_text.h"
#include "text/text_pieces.h"
#include "window/status_line.h"

namespace pellinor {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// The value an answer's first binding holds, where it decoded.
std::optional<SnmpValue> firstValue(const Decoded& decoded) {
  // No binding and a binding that did not decode both give nullopt, so showRead() has one case for
  // "no value" and shows the response's text instead.
  if (decoded.bindings.empty()) return std::nullopt;
  const SnmpValue& value = decoded.bindings.front().value;
  if (!whyNotDecoded(value).empty()) return std::nullopt;
  return value;
}

// The type a value read from an agent is typed as, where the loaded MIBs do not know its object.
TypedAs typedAsFor(const SnmpValue& value) {
  // Kinds without a case of their own end at Integer, a starting choice the user can change in the
  // type list.
  switch (value.kind) {
    case SnmpValue::Kind::Unsigned32: return TypedAs::Unsigned;
    case SnmpValue::Kind::Counter32: return TypedAs::Counter32;
    case SnmpValue::Kind::Counter64: return TypedAs::Counter64;
    case SnmpValue::Kind::TimeTicks: return TypedAs::TimeTicks;
    case SnmpValue::Kind::IpAddress: return TypedAs::IpAddress;
    case SnmpValue::Kind::ObjectIdentifier: return TypedAs::ObjectIdentifier;
    case SnmpValue::Kind::Opaque: return TypedAs::Opaque;
    case SnmpValue::Kind::OctetString: {
      // Octets are offered as text when they survive the trip through UTF-8 and hold no control
      // character. The byte 0xFF decodes to U+FFFD, goes back as EF BF BD and so differs: hex. The
      // octets 61 0A 62 survive the trip, but 0A is below 0x20: hex as well.
      const QString text = QString::fromUtf8(reinterpret_cast<const char*>(value.octets.data()),
                                             static_cast<qsizetype>(value.octets.size()));
      const bool typable = text.toUtf8() == QByteArray(reinterpret_cast<const char*>(value.octets.data()),
                                                      static_cast<qsizetype>(value.octets.size())) &&
                           std::none_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x20; });
      return typable ? TypedAs::Text : TypedAs::Hex;
    }
    default: return TypedAs::Integer;
  }
}

// Whether octets read back as themselves from the text they make: UTF-8 a person can type.
bool keptAsText(const std::string& octets) { return QString::fromStdString(octets).toStdString() == octets; }

QString versionName(std::uint8_t version) {
  return version == kSnmpV1 ? QStringLiteral("SNMPv1") : version == kSnmpV2c ? QStringLiteral("SNMPv2c") : QStringLiteral("SNMPv3");
}

// Opaque counts as octets too, so it gets the Text and Hex buttons just as an OCTET STRING does.
bool isOctetString(const ValueSyntax& syntax) {
  return (syntax.type == MibType::OctetString || syntax.type == MibType::Opaque);
}

}  // namespace

// Builds the controls, connects them, then starts the first read, unless a refusal says nothing
// can be sent. agentText_ takes its port from the member readTarget_, since the parameter has been
// moved from by then; this needs readTarget_ declared before agentText_ in the class.
SetDialog::SetDialog(std::shared_ptr<const MibIndex> names, Arcs oid, Target readTarget, QString agentText,
                     Snmpv3Module* v3, const QString& refusal, QWidget* parent)
    : QWidget(parent, Qt::Window),
      names_(std::move(names)),
      oid_(std::move(oid)),
      readTarget_(std::move(readTarget)),
      agentText_(QStringLiteral("%1 port %2").arg(agentText).arg(readTarget_.port)) {
  // place.object is null where the loaded MIBs do not know the identifier. syntax_ then stays
  // empty, and the value can be given only under a type chosen by hand.
  const MibIndex::Place place = names_->locate(oid_);
  objectName_ = MibIndex::nameOf(place);
  // Only an object's own value can be set: a node, table or row above it has none.
  if (place.object && (place.object->kind == MibKind::Scalar || place.object->kind == MibKind::Column))
    syntax_ = valueSyntaxOf(*place.object, names_->definition(*place.object));
  setWindowTitle(tr("Set %1 at %2").arg(nameText(), agentText_));

  objectLine = new QLabel(tr("%1 (%2)").arg(nameText(), q(dottedText(oid_))), this);
  objectLine->setAccessibleName(tr("Object"));
  objectLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // The accessible name replaces the label's text for a screen reader, so the text is given again
  // as the description. syntaxLine does the same.
  objectLine->setAccessibleDescription(objectLine->text());
  QString syntaxText = tr("The loaded MIBs do not know this object: choose its type.");
  // Built up piece by piece: an INTEGER with two labels reads "SYNTAX INTEGER { up(1), down(2) }",
  // then come the ranges and MAX-ACCESS, each left out where the definition has none.
  if (syntax_) {
    syntaxText = tr("SYNTAX %1").arg(q(syntax_->syntaxName));
    if (!syntax_->namedNumbers.empty()) {
      QStringList labels;
      for (const NamedNumber& named : syntax_->namedNumbers)
        labels << QStringLiteral("%1(%2)").arg(q(named.label)).arg(named.number);
      syntaxText += QStringLiteral(" { %1 }").arg(labels.join(QStringLiteral(", ")));
    }
    if (const MibObject* object = place.object; object) {
      if (const std::optional<MibDefinition> definition = names_->definition(*object)) {
        if (!definition->ranges.empty()) syntaxText += QLatin1Char(' ') + q(definition->ranges);
        if (!definition->access.empty()) syntaxText += tr(", MAX-ACCESS %1").arg(q(definition->access));
      }
    }
  }
  syntaxLine = new QLabel(syntaxText, this);
  syntaxLine->setAccessibleDescription(syntaxText);
  syntaxLine->setAccessibleName(tr("Syntax"));
  syntaxLine->setWordWrap(true);
  currentLine = new QLabel(this);
  currentLine->setAccessibleName(tr("Current value"));
  currentLine->setWordWrap(true);
  currentLine->setTextInteractionFlags(Qt::TextSelectableByMouse);

  typeList = new QComboBox(this);
  typeList->setAccessibleName(tr("Type"));
  // The data -1 marks "as its SYNTAX", which bySyntax() tells by its sign; the other entries carry
  // their TypedAs number, which must therefore not be negative. Added first, this entry is the one
  // selected at the start.
  if (syntax_) typeList->addItem(tr("As its SYNTAX: %1").arg(q(syntax_->syntaxName)), -1);
  for (const TypedAsChoice& choice : typedAsChoices())
    typeList->addItem(q(choice.words), static_cast<int>(choice.type));

  // The line box, the label list and the bits are made up front whatever the type, so changing the
  // type later only shows one and hides the others.
  valueBox = new QLineEdit(this);
  valueBox->setAccessibleName(tr("Value"));
  labelList = new QComboBox(this);
  labelList->setAccessibleName(tr("Value"));
  bitsGroup = new QGroupBox(tr("Bits"), this);
  bitsGroup->setAccessibleName(tr("Bits"));
  bitsLayout_ = new QVBoxLayout(bitsGroup);
  if (syntax_) {
    for (const NamedNumber& named : syntax_->namedNumbers) {
      // The item shows "up(1)" but carries just "up" as its data: showInputFor() looks the label
      // up by it and typedValue() reads it back.
      labelList->addItem(QStringLiteral("%1(%2)").arg(q(named.label)).arg(named.number), q(named.label));
      auto* bit = new QCheckBox(QStringLiteral("%1(%2)").arg(q(named.label)).arg(named.number), bitsGroup);
      bit->setAccessibleName(q(named.label));
      bitsLayout_->addWidget(bit);
      // Box i stands for namedNumbers[i]. Filling and reading the bits both pair them by index, so
      // the two lists must keep the same order and length.
      bitBoxes_.push_back(bit);
      // confirmLine does not exist yet at this point. That holds because no box is toggled before
      // showInputFor() runs or the user clicks one.
      connect(bit, &QCheckBox::toggled, this, &SetDialog::updateConfirmation);
    }
  }
  textForm = new QRadioButton(tr("Text"), this);
  textForm->setAccessibleName(tr("Text"));
  hexForm = new QRadioButton(tr("Hex"), this);
  hexForm->setAccessibleName(tr("Hex"));
  // Checked before its toggled signal is connected, so form_Toggled() does not run on a half-built
  // window.
  textForm->setChecked(true);

  // For SNMPv3 the community field holds the user name. The box is then hidden, and neither the
  // confirmation nor the Set reads it.
  writeCommunity = new QLineEdit(q(readTarget_.community), this);
  writeCommunity->setAccessibleName(tr("Write community"));
  const bool v3Target = Exchange::needsSnmpv3(readTarget_.version);
  auto* writeUnder = new QLabel(v3Target ? tr("Set as SNMPv3 user %1, as in the main window.").arg(q(readTarget_.community))
                                         : QString(),
                                this);

  confirmLine = new QLabel(this);
  confirmLine->setAccessibleName(tr("What will be set"));
  confirmLine->setWordWrap(true);
  setButton = new QPushButton(tr("Set"), this);
  setButton->setAccessibleName(tr("Set"));
  closeButton = new QPushButton(tr("Close"), this);
  closeButton->setAccessibleName(tr("Close"));
  // Enter in the value box must not send: only a click (or Space) on "Set" does.
  setButton->setAutoDefault(false);
  closeButton->setAutoDefault(false);
  resultLine = new QLabel(this);
  resultLine->setAccessibleName(tr("Set result"));
  resultLine->setWordWrap(true);
  resultLine->setTextInteractionFlags(Qt::TextSelectableByMouse);

  auto* form = new QFormLayout;
  form->addRow(tr("Object:"), objectLine);
  form->addRow(tr("Syntax:"), syntaxLine);
  form->addRow(tr("Now:"), currentLine);
  form->addRow(tr("Type:"), typeList);
  auto* valueRow = new QVBoxLayout;
  valueRow->addWidget(valueBox);
  valueRow->addWidget(labelList);
  // A BITS of many bits (a schedule's sixty-two days) scrolls rather than outgrow the screen.
  bitsScroll_ = new QScrollArea(this);
  bitsScroll_->setWidget(bitsGroup);
  bitsScroll_->setWidgetResizable(true);
  bitsScroll_->setMaximumHeight(220);
  valueRow->addWidget(bitsScroll_);
  auto* forms = new QHBoxLayout;
  forms->addWidget(textForm);
  forms->addWidget(hexForm);
  forms->addStretch();
  valueRow->addLayout(forms);
  form->addRow(tr("Value:"), valueRow);
  if (v3Target)
    form->addRow(tr("Write as:"), writeUnder);
  else
    form->addRow(tr("Write community:"), writeCommunity);
  // The one left out of the form is still a child of this window and would be drawn loose in its
  // corner if it were not hidden.
  writeCommunity->setVisible(!v3Target);
  writeUnder->setVisible(v3Target);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(setButton);
  buttons->addWidget(closeButton);
  auto* whole = new QVBoxLayout(this);
  whole->addLayout(form);
  whole->addWidget(confirmLine);
  whole->addLayout(buttons);
  whole->addWidget(resultLine);
  // Long values wrap within the window rather than widen it.
  for (QLabel* line : {objectLine, syntaxLine, currentLine, confirmLine, resultLine})
    line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  resize(560, sizeHint().height());


  connect(setButton, &QPushButton::clicked, this, &SetDialog::setButton_Click);
  connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
  connect(typeList, &QComboBox::currentIndexChanged, this, &SetDialog::typeList_Changed);
  connect(valueBox, &QLineEdit::textChanged, this, &SetDialog::updateConfirmation);
  connect(labelList, &QComboBox::currentIndexChanged, this, &SetDialog::updateConfirmation);
  connect(writeCommunity, &QLineEdit::textChanged, this, &SetDialog::updateConfirmation);
  // The two radio buttons share a parent and exclude each other, so each switch toggles textForm
  // once. Connecting hexForm as well would convert the text twice.
  connect(textForm, &QRadioButton::toggled, this, &SetDialog::form_Toggled);

  // The engine is given a bare pointer; the shared names_ held here keeps the index alive while
  // the window uses it.
  engine_.setNames(names_.get());
  engine_.setSnmpv3(v3);
  endpoint_ = std::make_unique<UdpEndpoint>();
  driver_ = std::make_unique<EngineDriver<SetOutcome>>(engine_, endpoint_.get(),
                                                       [this](SetOutcome&& outcome) { showOutcome(std::move(outcome)); });
  // Called without a value to settle which input is shown before any answer comes, and also when
  // the refusal below ends the constructor early.
  showInputFor(std::nullopt);
  if (!refusal.isEmpty()) {
    showStatus(currentLine, tr("Not read."));
    // No read is started on this path, so no outcome will come to replace these lines.
    setButton->setEnabled(false);
    showStatus(resultLine, tr("Nothing can be sent: %1").arg(reasonClause(refusal, QString())));
    return;
  }
  showStatus(currentLine, tr("Reading…"));
  // The engine is given its work first and the driver is started after; setButton_Click() keeps
  // the same order.
  engine_.read(readTarget_, oid_);
  driver_->start();
}

SetDialog::~SetDialog() {
  // The driver goes before the endpoint it listens to.
  driver_.reset();
}

void SetDialog::keyPressEvent(QKeyEvent* event) {
  // Escape closes, as it closes a dialog, from whichever control it reaches here.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) return void(close());
  QWidget::keyPressEvent(event);
}

QString SetDialog::nameText() const { return q(objectName_); }

// True also means that syntax_ holds a value, so callers dereference it without a test of their
// own.
bool SetDialog::bySyntax() const { return syntax_ && typeList->currentData().toInt() < 0; }

// Shows the input that fits the chosen type and, where `fill` is given, writes that value into it.
// Without one the inputs keep their contents, so a type change before any successful read loses
// nothing typed.
void SetDialog::showInputFor(const std::optional<SnmpValue>& fill) {
  // The label list is for an INTEGER that has labels. One without them uses the line box, as does
  // any type chosen by hand.
  const bool enumeration = bySyntax() && syntax_->type == MibType::Integer && !syntax_->namedNumbers.empty();
  const bool bits = bySyntax() && syntax_->type == MibType::Bits;
  const bool octets = bySyntax() && isOctetString(*syntax_);
  valueBox->setVisible(!enumeration && !bits);
  labelList->setVisible(enumeration);
  bitsScroll_->setVisible(bits);
  textForm->setVisible(octets);
  hexForm->setVisible(octets);
  if (fill && !bySyntax()) {
    const auto type = static_cast<TypedAs>(typeList->currentData().toInt());
    const std::string text = inputText(syntaxOf(type), *fill, formOf(type), *names_);
    // What the type cannot show is left for the user to type, rather than put in a form it refuses.
    const bool fits = valueFromText(type, text, *names_).ok() && (type != TypedAs::Text || keptAsText(text));
    valueBox->setText(fits ? q(text) : QString());
  }
  if (fill && bySyntax()) {
    if (octets) {
      // Checking hexForm unchecks textForm, whose signal would run form_Toggled() and convert the
      // box's old text just before it is replaced.
      const QSignalBlocker block(textForm);
      const bool hex = startingForm(*syntax_, fill) == OctetForm::Hex;
      (hex ? hexForm : textForm)->setChecked(true);
    }
    // Read after the buttons were set above, so the text is written in the form they now show.
    const OctetForm form = hexForm->isChecked() ? OctetForm::Hex : OctetForm::Text;
    const QString text = q(inputText(*syntax_, *fill, form, *names_));
    valueBox->setText(text);
    if (enumeration) {
      // No matching label gives -1, and the list then keeps its selection.
      const int at = labelList->findData(text);
      if (at >= 0) labelList->setCurrentIndex(at);
    }
    if (bits) {
      // A run of spaces and commas counts as one separator, so "a, b" gives "a" and "b". Each box
      // is set or cleared in turn, so bits of an earlier fill do not linger.
      const QStringList set = text.split(QRegularExpression(QStringLiteral("[ ,]+")), Qt::SkipEmptyParts);
      for (std::size_t i = 0; i < bitBoxes_.size(); ++i)
        bitBoxes_[i]->setChecked(set.contains(q(syntax_->namedNumbers[i].label)));
    }
  }
  // Called outright because switching the type can leave the contents of the inputs as they were,
  // and then no change signal would update the line.
  updateConfirmation();
}

// Turns the inputs into the value to send, or into a failure that says why not. Under a type
// chosen by hand the line box alone counts; under the SYNTAX the text may come from the label list
// or the bits instead.
Expected<SnmpValue> SetDialog::typedValue() const {
  if (!bySyntax()) {
    const auto type = static_cast<TypedAs>(typeList->currentData().toInt());
    return valueFromText(type, valueBox->text().toStdString(), *names_);
  }
  // This refusal applies only under the SYNTAX: a type chosen by hand has returned above, which is
  // the way round that the message offers.
  if (std::string refusal = writeRefusal(objectName_, *syntax_); !refusal.empty())
    return Expected<SnmpValue>::failure(refusal + " To send a value anyway, choose its type under \"Type\".");
  std::string text = valueBox->text().toStdString();
  // isVisible() is false until the window itself is shown, yet the constructor already asks for
  // the value. The test of the syntax covers that case.
  if (labelList->isVisible() || (syntax_->type == MibType::Integer && !syntax_->namedNumbers.empty()))
    text = labelList->currentData().toString().toStdString();
  if (syntax_->type == MibType::Bits) {
    text.clear();
    // Ticking the boxes "a" and "c" gives "a c", labels with a space between them, a shape that
    // showInputFor() can split again.
    for (std::size_t i = 0; i < bitBoxes_.size(); ++i)
      if (bitBoxes_[i]->isChecked()) text += (text.empty() ? "" : " ") + syntax_->namedNumbers[i].label;
  }
  return valueFromText(*syntax_, text, hexForm->isChecked() ? OctetForm::Hex : OctetForm::Text, *names_);
}

// Words the parsed value rather than the raw text, so the user sees how the input was understood.
// It leaves the button alone: a press with an unreadable value is turned down in
// setButton_Click().
void SetDialog::updateConfirmation() {
  const Expected<SnmpValue> value = typedValue();
  if (!value.ok()) {
    showStatus(confirmLine, tr("Not ready to set: %1").arg(reasonClause(q(value.error()), QString())) + QLatin1Char('.'));
    return;
  }
  // Under a type chosen by hand the object's syntax is left out, so the words do not borrow labels
  // that the choice set aside.
  const std::string words =
      bySyntax() ? valueWords(*syntax_, value.value(), *names_) : valueWords(ValueSyntax{}, value.value(), *names_);
  const QString under = Exchange::needsSnmpv3(readTarget_.version)
                            ? tr("in SNMPv3 as user %1").arg(q(readTarget_.community))
                            : tr("in %1 with the write community \"%2\"")
                                  .arg(versionName(readTarget_.version), writeCommunity->text());
  // The five texts go in with one arg() call, so a "%1" inside a value or a community is not taken
  // for a placeholder, as it could be with chained calls.
  showStatus(confirmLine, tr("\"Set\" will set %1 at %2 to %3 (%4), %5.")
                              .arg(nameText(), agentText_, q(words), QLatin1String(kindName(value.value().kind)), under));
}

// Writes the last value read anew in the chosen type, replacing what was typed. While no read has
// brought a value, what was typed stays.
void SetDialog::typeList_Changed(int) { showInputFor(current_); }

void SetDialog::form_Toggled() {
  // The same octets, said the other way: what was typed is kept where it still reads.
  if (!bySyntax()) return updateConfirmation();
  // The buttons have already switched when this runs, so the form the text was typed in is the
  // opposite of the one now checked.
  const OctetForm before = textForm->isChecked() ? OctetForm::Hex : OctetForm::Text;
  const OctetForm after = textForm->isChecked() ? OctetForm::Text : OctetForm::Hex;
  // Text that does not parse in its old form is left as it stands. Where it does, the text "AB"
  // becomes the octets 41 42 and is written again from those.
  const Expected<SnmpValue> typed = valueFromText(*syntax_, valueBox->text().toStdString(), before, *names_);
  if (typed.ok()) {
    const std::string shown = inputText(*syntax_, typed.value(), after, *names_);
    if (after == OctetForm::Text && !keptAsText(shown)) {
      // Octets that are no text would change on the way: they stay in hex.
      const QSignalBlocker blockHex(hexForm);
      // Unchecking textForm would otherwise call this slot again, with the two forms swapped.
      const QSignalBlocker blockText(textForm);
      hexForm->setChecked(true);
      updateConfirmation();
      return showStatus(resultLine, tr("These octets are not text a person can type; they stay in hex."));
    }
    // Silenced so that the confirmation is worked out once, after the box has its new text.
    const QSignalBlocker block(valueBox);
    valueBox->setText(q(shown));
  }
  updateConfirmation();
}

void SetDialog::setButton_Click() {
  // One Set at a time: a second press (a double click) while one is under way sends nothing.
  if (setUnderWay_) return;
  // Parsed afresh, so what is sent is what the inputs hold at the press.
  Expected<SnmpValue> value = typedValue();
  if (!value.ok()) {
    showStatus(resultLine, tr("Not sent: %1").arg(reasonClause(q(value.error()), QString())) + QLatin1Char('.'));
    return;
  }
  // A copy, because the write community is for the Set alone: readTarget_ keeps its own and is
  // passed beside it for the read-back. For SNMPv3 the user stays the same.
  Target writeTarget = readTarget_;
  if (!Exchange::needsSnmpv3(writeTarget.version)) writeTarget.community = writeCommunity->text().toStdString();
  // Kept apart from the inputs, which can still be edited while the Set is under way. The words
  // and both flags are cleared so that an earlier Set does not colour this one's verdict.
  sent_ = value.value();
  setWords_.clear();
  setTaken_ = setRefused_ = false;
  // Raised before the driver starts and held through the read-back, so a new Set cannot replace
  // sent_ before it has been compared.
  setUnderWay_ = true;
  showStatus(resultLine, tr("Setting %1 at %2…").arg(nameText(), agentText_));
  engine_.set(std::move(writeTarget), readTarget_, oid_, value.value());
  driver_->start();
}

// The wait is counted in milliseconds; dividing by 1000.0 rather than 1000 keeps the fraction, so
// 2500 reads as "2.5" and 2000 as "2".
QString SetDialog::noAnswerText(const PressOutcome& outcome) const {
  return tr("No answer from %1 after %2 seconds.").arg(agentText_, QString::number(outcome.waited.count() / 1000.0));
}

// Called once for each stage. After a Set that went out, the outcome's words are kept in setWords_
// and the read-back finishes the line.
void SetDialog::showOutcome(SetOutcome&& outcome) {
  const PressOutcome& press = outcome.press;
  if (outcome.stage == SetOutcome::Stage::Current) return showRead(press, false);
  if (outcome.stage == SetOutcome::Stage::ReadBack) return showRead(press, true);
  // The Set's own outcome.
  const Decoded& decoded = press.verdict.decoded;
  switch (press.kind) {
    case PressOutcome::Kind::Refused:
    case PressOutcome::Kind::SendFailed:
      // Nothing went out, so no read-back will come to lower the flag; it has to be done here or
      // "Set" would stay dead.
      setUnderWay_ = false;
      return showStatus(resultLine, tr("Not sent: %1").arg(reasonClause(q(press.text), QString())) + QLatin1Char('.'));
    case PressOutcome::Kind::NoAnswer:
      // The request may have been lost, or just its answer. Both flags stay false, meaning "not
      // known", and the read-back decides.
      setWords_ = noAnswerText(press) + tr(" The agent may still have applied the Set.");
      return showStatus(resultLine, setWords_ + QLatin1Char(' ') + tr("Reading %1 again to tell…").arg(nameText()));
    case PressOutcome::Kind::Shown: break;
  }
  // An answer from another sender, or one that could not be made out, sets neither flag and is
  // judged by the read-back, like silence.
  setTaken_ = decoded.kind == Decoded::Kind::Answer;
  setRefused_ = decoded.kind == Decoded::Kind::AgentError;
  switch (decoded.kind) {
    case Decoded::Kind::Answer:
      setWords_ = tr("The agent took the Set.");
      break;
    case Decoded::Kind::AgentError:
      // An exception sits in the value's place and has no error status to explain. A report, or an
      // error whose status is 0, has none either and is shown as the response's own text; the rest
      // are worded from status and index.
      if (decoded.exception != Exception::None && !decoded.report)
        setWords_ = tr("The agent did not take the Set: it answered %1 in the value's place (%2).")
                        .arg(nameText(), q(exceptionName(decoded.exception)));
      else if (decoded.report || decoded.errorStatus == 0)
        setWords_ = q(normalisedLineBreaks(responsesText(decoded))).trimmed();
      else
        setWords_ = q(setErrorWords(objectName_, readTarget_.version, decoded.errorStatus, decoded.errorIndex));
      break;
    case Decoded::Kind::OtherSender:
      setWords_ = tr("An answer to the Set came from %1 port %2, not from %3, which was asked; it is not shown. The "
                     "agent may have applied it.")
                      .arg(shownAddress(addressOf(press.sender)))
                      .arg(press.sender.port)
                      .arg(agentText_);
      break;
    default:
      setWords_ = q(normalisedLineBreaks(responsesText(decoded))).trimmed();
      break;
  }
  showStatus(resultLine, setWords_ + QLatin1Char(' ') + tr("Reading %1 again…").arg(nameText()));
}

// Serves the read on opening and the one after a Set. Both update the "Now" line; the first then
// fills the inputs, while the second leaves them alone and completes the result.
void SetDialog::showRead(const PressOutcome& outcome, bool afterSet) {
  QString read;  // what the read found, in words
  std::optional<SnmpValue> value;
  switch (outcome.kind) {
    case PressOutcome::Kind::Refused:
    case PressOutcome::Kind::SendFailed:
      read = tr("It could not be read: %1").arg(reasonClause(q(outcome.text), QString())) + QLatin1Char('.');
      break;
    case PressOutcome::Kind::NoAnswer:
      // After the Set the agent has answered this window: the advice for an agent never heard
      // would mislead.
      read = noAnswerText(outcome) + (afterSet ? QString() : QLatin1Char(' ') + q(outcome.text));
      break;
    case PressOutcome::Kind::Shown:
      // An answer whose value did not decode leaves `value` empty and falls to the response's text
      // below.
      if (outcome.verdict.decoded.kind == Decoded::Kind::Answer) value = firstValue(outcome.verdict.decoded);
      if (outcome.verdict.decoded.kind == Decoded::Kind::OtherSender)
        read = tr("An answer came from %1 port %2, not from %3, which was asked; it is not shown.")
                   .arg(shownAddress(addressOf(outcome.sender)))
                   .arg(outcome.sender.port)
                   .arg(agentText_);
      else if (!value)
        read = q(normalisedLineBreaks(responsesText(outcome.verdict.decoded))).trimmed();
      break;
  }
  // Uses syntax_ itself, not bySyntax(): what the agent holds is worded by its MIB even while
  // another type is chosen for sending.
  const auto words = [this](const SnmpValue& v) {
    return q(syntax_ ? valueWords(*syntax_, v, *names_) : valueWords(ValueSyntax{}, v, *names_));
  };
  if (value) {
    // A failed read changes the line but not current_, so a later type change still fills in the
    // last value that was read.
    current_ = value;
    showStatus(currentLine, words(*value));
    read = words(*value);
  } else {
    showStatus(currentLine, read);
  }
  if (!afterSet) {
    if (value && !syntax_) {
      // With no SYNTAX to go by, the type is taken from the value: a Counter32 selects the
      // Counter32 entry. If the list has no such entry, the choice stays.
      const int at = typeList->findData(static_cast<int>(typedAsFor(*value)));
      if (at >= 0) {
        // typeList_Changed() would fill the inputs as well; the call below does it once, whether
        // or not the selection moved.
        const QSignalBlocker block(typeList);
        typeList->setCurrentIndex(at);
      }
    }
    if (value) showInputFor(value);
    // While the bits are shown neither of these is visible, and the focus stays where it is.
    QWidget* input = labelList->isVisible() ? static_cast<QWidget*>(labelList) : valueBox;
    if (isActiveWindow() && input->isVisible()) input->setFocus();
    return;
  }
  // Lowered whatever the read brought, even no answer, so that the user can try again.
  setUnderWay_ = false;
  // Equality is tested first, since an agent may refuse a value it already holds. Say 5 was sent:
  // reading 5 gives "holds 5" even after a refusal. Reading 3 gives "now holds 3, not 5" if the
  // Set was taken, "still holds 3" if it was refused, and "was not applied" if the agent's reply
  // left it open.
  QString after;
  if (!value) {
    after = tr("Reading it again: %1").arg(read);
  } else if (sent_ && *value == *sent_) {
    after = setRefused_ ? tr("%1 holds %2, the value sent.").arg(nameText(), read)
                        : tr("%1 now holds %2, as sent.").arg(nameText(), read);
  } else if (setTaken_) {
    after = tr("%1 now holds %2, not %3 as sent: the agent answered without an error, but changed or refused the "
               "value without a word.")
                .arg(nameText(), read, sent_ ? words(*sent_) : QString());
  } else if (setRefused_) {
    after = tr("%1 still holds %2.").arg(nameText(), read);
  } else {
    after = tr("%1 holds %2, not %3 as sent: the Set was not applied.").arg(nameText(), read, sent_ ? words(*sent_) : QString());
  }
  // The Set's own words come first and stay in view, with what the read-back showed after them.
  showStatus(resultLine, setWords_ + QLatin1Char(' ') + after);
}

}  // namespace pellinor
