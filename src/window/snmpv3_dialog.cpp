#include "window/snmpv3_dialog.h"

#include <QFormLayout>
#include <QSignalBlocker>
#include <QStringEncoder>
#include <QVBoxLayout>
#include <cstdlib>

namespace pellinor {
namespace {

// RFC 3414 11.2: shorter passphrases make keys that a dictionary finds.
constexpr int kMinPassphrase = 8;
// contextName is an SnmpAdminString of at most 32 octets (RFC 3411).
constexpr qsizetype kMaxContextName = 32;
// Room for a passphrase and for the undo records typing it makes; longer ones still work, but
// outgrowing the room leaves shorter copies in freed memory.
constexpr qsizetype kPassphraseRoom = 256;
// What the lists hold for None.
constexpr int kNone = -1;

constexpr auto& kAuthProtocols = kAuthProtocolNames;
constexpr auto& kPrivProtocols = kPrivProtocolNames;

std::optional<AuthProtocol> chosenAuth(const QComboBox* box) {
  const int data = box->currentData().toInt();
  return data == kNone ? std::nullopt : std::optional(static_cast<AuthProtocol>(data));
}
std::optional<PrivProtocol> chosenPriv(const QComboBox* box) {
  const int data = box->currentData().toInt();
  return data == kNone ? std::nullopt : std::optional(static_cast<PrivProtocol>(data));
}
template <typename Protocol>
void choose(QComboBox* box, std::optional<Protocol> protocol) {
  box->setCurrentIndex(box->findData(protocol ? static_cast<int>(*protocol) : kNone));
}

// Overwrites the whole buffer `text` shares with its owner, including what earlier edits left
// past its end, without detaching from it.
void wipeInPlace(QString& text) {
  QString::DataPointer& data = text.data_ptr();
  if (!data.isMutable()) return;
  wipe(data.data() - data.freeSpaceAtBegin(), static_cast<std::size_t>(data.constAllocatedCapacity()) * sizeof(char16_t));
}

// The key of what is typed in `box`. The passphrase goes to UTF-8 straight into secret pages,
// never through a QByteArray of the heap.
PassphraseKey keyOf(const Snmpv3Module& module, AuthProtocol protocol, const QLineEdit* box) {
  const QString typed = box->text();  // the box's own buffer, shared, not a copy
  QStringEncoder toUtf8(QStringEncoder::Utf8);
  SecretOctets utf8(static_cast<std::size_t>(toUtf8.requiredSpace(typed.size())));
  const char* begin = reinterpret_cast<char*>(utf8.data());
  const char* end = toUtf8.appendToBuffer(reinterpret_cast<char*>(utf8.data()), typed);
  return module.passphraseKey(protocol, std::string_view(begin, static_cast<std::size_t>(end - begin)));
}

}  // namespace

PassphraseBox::PassphraseBox(QWidget* parent) : QLineEdit(parent) {
  setEchoMode(QLineEdit::Password);
  // Each edit adds an undo record per character removed or inserted, and a few of its own.
  connect(this, &QLineEdit::selectionChanged, this, [this] { selected_ = selectionLength(); });
  connect(this, &QLineEdit::textChanged, this, [this](const QString& now) {
    undoRecords_ += std::abs(now.size() - length_) + 2 * selected_ + 4;
    length_ = now.size();
  });
  makeRoom();
}

PassphraseBox::~PassphraseBox() { overwrite(); }

void PassphraseBox::makeRoom() {
  const QSignalBlocker quiet(this);
  // Grows the undo records to the room, so that typing appends to them in place.
  setText(QString());
  insert(QString(kPassphraseRoom, u'*'));
  QString room;
  room.reserve(kPassphraseRoom);
  // Empties the records too, and gives the text its room.
  setText(room);
  length_ = selected_ = undoRecords_ = 0;
}

void PassphraseBox::wipe() {
  const QSignalBlocker quiet(this);
  overwrite();
  makeRoom();
}

void PassphraseBox::overwrite() {
  const QSignalBlocker quiet(this);
  QString typed = text();
  wipeInPlace(typed);
  typed = QString();
  // The records hold one typed character each; setText() empties them without overwriting, so
  // filler typed over them does.
  const qsizetype records = undoRecords_;
  setText(QString());
  insert(QString(records, u'*'));
  setText(QString());
}


Snmpv3Dialog::Snmpv3Dialog(const Snmpv3Module& module, QWidget* parent) : QDialog(parent), module_(module) {
  setWindowTitle(tr("SNMPv3 settings"));

  authProtocolBox = new QComboBox(this);
  authProtocolBox->addItem(tr("None"), kNone);
  for (const auto& [name, protocol] : kAuthProtocols) authProtocolBox->addItem(QString::fromLatin1(name), static_cast<int>(protocol));
  choose(authProtocolBox, std::optional(AuthProtocol::Sha1));
  authPassphraseBox = new PassphraseBox(this);
  privProtocolBox = new QComboBox(this);
  privProtocolBox->addItem(tr("None"), kNone);
  for (const auto& [name, protocol] : kPrivProtocols) {
    privProtocolBox->addItem(QString::fromLatin1(name), static_cast<int>(protocol));
    // Where the hash is shorter than the key the two extensions make different keys, and an
    // agent set up with the other one drops the request without a word.
    if (protocol == PrivProtocol::Aes192Cisco || protocol == PrivProtocol::Aes256Cisco)
      privProtocolBox->setItemData(privProtocolBox->count() - 1,
                                   tr("The key extension that Cisco and other vendors use (the 3DES draft's); "
                                      "%1 is the other one.")
                                       .arg(QString::fromLatin1(name).chopped(2)),
                                   Qt::ToolTipRole);
  }
  choose(privProtocolBox, std::optional(PrivProtocol::Aes128));
  privPassphraseBox = new PassphraseBox(this);
  contextNameBox = new QLineEdit(this);

  auto* form = new QFormLayout;
  const std::pair<QString, QWidget*> rows[] = {
      {tr("Authentication protocol"), authProtocolBox}, {tr("Authentication passphrase"), authPassphraseBox},
      {tr("Privacy protocol"), privProtocolBox},         {tr("Privacy passphrase"), privPassphraseBox},
      {tr("Context name"), contextNameBox},
  };
  for (const auto& [caption, box] : rows) {
    // A screen reader names each box by the caption beside it.
    form->addRow(caption, box);
    box->setAccessibleName(caption);
  }

  levelLabel = new QLabel(this);
  problemLabel = new QLabel(this);
  problemLabel->setWordWrap(true);
  // Left without an accessible name of its own: a screen reader reads the problem itself.
  problemLabel->hide();
  forgetButton = new QPushButton(tr("Forget passphrases"), this);
  forgetButton->setAutoDefault(false);
  forgetButton->setToolTip(tr("Drops the passphrases typed and the keys kept from those given before: back to "
                              "noAuthNoPriv."));
  buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(levelLabel);
  layout->addWidget(problemLabel);
  layout->addWidget(forgetButton, 0, Qt::AlignLeft);
  layout->addWidget(buttons);
  setMinimumWidth(380);

  connect(buttons, &QDialogButtonBox::accepted, this, &Snmpv3Dialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &Snmpv3Dialog::reject);
  connect(forgetButton, &QPushButton::clicked, this, &Snmpv3Dialog::forgetButton_Click);
  connect(authProtocolBox, &QComboBox::currentIndexChanged, this, &Snmpv3Dialog::showLevel);
  connect(privProtocolBox, &QComboBox::currentIndexChanged, this, &Snmpv3Dialog::showLevel);
  connect(authPassphraseBox, &QLineEdit::textChanged, this, &Snmpv3Dialog::showLevel);
  connect(privPassphraseBox, &QLineEdit::textChanged, this, &Snmpv3Dialog::showLevel);
  showLevel();
}

Snmpv3Dialog::~Snmpv3Dialog() {
  // Before the boxes go, while showLevel() still has a dialog to show in.
  wipeTyped();
}

void Snmpv3Dialog::showSettings(const UsmCredentials& current) {
  wipeTyped();
  problemLabel->hide();
  keptAuth_ = current.auth;
  keptAuthKey_ = current.authKey;
  keptPrivKey_ = current.privKey;
  keptLocalizedTo_ = current.localizedTo;
  if (current.auth || taken_) choose(authProtocolBox, current.auth);
  if (current.priv || taken_) choose(privProtocolBox, current.priv);
  contextNameBox->setText(QString::fromStdString(current.contextName));
  showLevel();
  // The protocols are what most agents use, or what was chosen before: the passphrase is what is
  // typed first.
  if (authPassphraseBox->isEnabled()) authPassphraseBox->setFocus();
  else authProtocolBox->setFocus();
}

bool Snmpv3Dialog::usable(const PassphraseKey& kept) const {
  return kept && !kept->empty() && keptAuth_ && keptAuth_ == chosenAuth(authProtocolBox);
}

void Snmpv3Dialog::showLevel() {
  const std::optional<AuthProtocol> auth = chosenAuth(authProtocolBox);
  const std::optional<PrivProtocol> priv = chosenPriv(privProtocolBox);
  const QString level = auth ? (priv ? QStringLiteral("authPriv") : QStringLiteral("authNoPriv"))
                             : (priv ? tr("none: privacy needs authentication") : QStringLiteral("noAuthNoPriv"));
  levelLabel->setText(tr("Security level: %1").arg(level));

  // A box of a protocol set to None asks for nothing, but keeps what was typed in case the
  // protocol is chosen again.
  authPassphraseBox->setEnabled(auth.has_value());
  privPassphraseBox->setEnabled(priv.has_value());
  const auto keptText = [&](const PassphraseKey& kept) {
    if (!kept || kept->empty() || !keptAuth_) return QString();
    if (usable(kept)) return tr("kept; type a new one to replace it");
    // Its key was made with the hash of another authentication protocol.
    return tr("kept for %1 only; type it again").arg(authProtocolBox->itemText(authProtocolBox->findData(static_cast<int>(*keptAuth_))));
  };
  authPassphraseBox->setPlaceholderText(auth ? keptText(keptAuthKey_) : QString());
  privPassphraseBox->setPlaceholderText(priv ? keptText(keptPrivKey_) : QString());
  const auto held = [](const PassphraseKey& kept) { return kept && !kept->empty(); };
  forgetButton->setEnabled(held(keptAuthKey_) || held(keptPrivKey_) || !authPassphraseBox->text().isEmpty() ||
                           !privPassphraseBox->text().isEmpty());
}

void Snmpv3Dialog::forgetButton_Click() {
  dropKept();
  // Every key goes at once, the ones that running walks hold included.
  emit passphrasesForgotten();
  wipeTyped();
  choose<AuthProtocol>(authProtocolBox, std::nullopt);
  choose<PrivProtocol>(privProtocolBox, std::nullopt);
  showLevel();
}

void Snmpv3Dialog::refuse(const QString& problem, QWidget* where) {
  problemLabel->setText(problem);
  problemLabel->show();
  where->setFocus();
}

void Snmpv3Dialog::accept() {
  const std::optional<AuthProtocol> auth = chosenAuth(authProtocolBox);
  const std::optional<PrivProtocol> priv = chosenPriv(privProtocolBox);
  // What is typed under None is not asked for, and is dropped with the rest.
  const bool authTyped = auth && !authPassphraseBox->text().isEmpty();
  const bool privTyped = priv && !privPassphraseBox->text().isEmpty();
  // Each refusal leaves everything typed where it is, so that only the fault needs mending.
  if (priv && !auth)
    return refuse(tr("Privacy needs authentication too: SNMPv3 has no privacy without authentication. Choose an "
                     "authentication protocol, or None for privacy."),
                  authProtocolBox);
  const std::pair<QLineEdit*, QString> passphrases[] = {{authPassphraseBox, tr("authentication")},
                                                       {privPassphraseBox, tr("privacy")}};
  for (const auto& [box, which] : passphrases) {
    if (box->isEnabled() && !box->text().isEmpty() && box->text().size() < kMinPassphrase)
      return refuse(tr("The %1 passphrase is %2 characters long; SNMPv3 needs at least %3 (RFC 3414).")
                        .arg(which)
                        .arg(box->text().size())
                        .arg(kMinPassphrase),
                    box);
  }
  const QByteArray context = contextNameBox->text().toUtf8();
  if (context.size() > kMaxContextName)
    return refuse(tr("A context name is at most %1 octets long; this one is %2.").arg(kMaxContextName).arg(context.size()),
                  contextNameBox);
  // A key is made with the authentication protocol's hash: under another protocol, the kept one
  // is useless and the passphrase is needed again.
  if (auth && !authTyped && !usable(keptAuthKey_)) {
    if (keptAuthKey_ && !keptAuthKey_->empty())
      return refuse(tr("Type the authentication passphrase again: its key depends on the authentication "
                       "protocol, which has changed."),
                    authPassphraseBox);
    return refuse(tr("%1 needs an authentication passphrase: type it, or choose None for authentication.")
                      .arg(authProtocolBox->currentText()),
                  authPassphraseBox);
  }
  if (priv && !privTyped && !usable(keptPrivKey_)) {
    if (keptPrivKey_ && !keptPrivKey_->empty())
      return refuse(tr("Type the privacy passphrase again: its key is made with the authentication protocol, "
                       "which has changed. To go without privacy, choose None for privacy."),
                    privPassphraseBox);
    return refuse(tr("%1 needs a privacy passphrase: type it, or choose None for privacy.").arg(privProtocolBox->currentText()),
                  privPassphraseBox);
  }

  // Keys kept for one engine are that engine's already; a passphrase's key is not, and the two
  // cannot go in one request.
  const bool keptLocalized = !keptLocalizedTo_.empty();
  if (keptLocalized && auth && priv && authTyped != privTyped)
    return refuse(tr("Type both passphrases: the kept keys were made for one agent's engine and cannot go with a "
                     "passphrase typed now."),
                  authTyped ? static_cast<QWidget*>(privPassphraseBox) : authPassphraseBox);

  UsmCredentials made;
  made.contextName = context.toStdString();
  if (keptLocalized && auth && !authTyped) made.localizedTo = keptLocalizedTo_;
  if (auth) {
    made.auth = auth;
    made.authKey = authTyped ? keyOf(module_, *auth, authPassphraseBox) : keptAuthKey_;
  }
  if (priv) {
    made.priv = priv;
    made.privKey = privTyped ? keyOf(module_, *auth, privPassphraseBox) : keptPrivKey_;
  }
  made_ = std::move(made);
  taken_ = true;
  dropKept();
  wipeTyped();
  QDialog::accept();
}

void Snmpv3Dialog::reject() {
  dropKept();
  wipeTyped();
  QDialog::reject();
}

void Snmpv3Dialog::wipeTyped() {
  authPassphraseBox->wipe();
  privPassphraseBox->wipe();
  showLevel();
}

void Snmpv3Dialog::askAgain(const QString& why) {
  problemLabel->setText(why);
  problemLabel->show();
  // A long reason needs room; the boxes keep theirs.
  adjustSize();
  if (authPassphraseBox->isEnabled()) authPassphraseBox->setFocus();
}

void Snmpv3Dialog::dropKept() {
  // Let go, not wiped: presses and walks under these keys go on with them.
  keptLocalizedTo_.clear();
  keptAuthKey_.reset();
  keptPrivKey_.reset();
  keptAuth_.reset();
}

}  // namespace pellinor
