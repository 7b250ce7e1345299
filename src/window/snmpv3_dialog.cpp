#include "window/snmpv3_dialog.h"

#include <QFormLayout>
#include <QVBoxLayout>

namespace pellinor {
namespace {

// RFC 3414 11.2: shorter passphrases make keys that a dictionary finds.
constexpr int kMinPassphrase = 8;
// contextName is an SnmpAdminString of at most 32 octets (RFC 3411).
constexpr qsizetype kMaxContextName = 32;

constexpr auto& kAuthProtocols = kAuthProtocolNames;
constexpr auto& kPrivProtocols = kPrivProtocolNames;

AuthProtocol chosenAuth(const QComboBox* box) { return static_cast<AuthProtocol>(box->currentData().toInt()); }
PrivProtocol chosenPriv(const QComboBox* box) { return static_cast<PrivProtocol>(box->currentData().toInt()); }

// The key of what is typed in `box`; the copies made on the way are wiped.
Secret keyOf(const Snmpv3Module& module, AuthProtocol protocol, const QLineEdit* box) {
  QByteArray utf8 = box->text().toUtf8();
  Secret key = module.passphraseKey(protocol, std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
  wipe(utf8.data(), static_cast<std::size_t>(utf8.size()));
  return key;
}

}  // namespace

QString Snmpv3Dialog::privacyName(PrivProtocol protocol) {
  return QString::fromLatin1(pellinor::privacyName(protocol));
}

Snmpv3Dialog::Snmpv3Dialog(const Snmpv3Module& module, QWidget* parent) : QDialog(parent), module_(module) {
  setWindowTitle(tr("SNMPv3 settings"));

  authProtocolBox = new QComboBox(this);
  for (const auto& [name, protocol] : kAuthProtocols) authProtocolBox->addItem(QString::fromLatin1(name), static_cast<int>(protocol));
  authProtocolBox->setCurrentIndex(authProtocolBox->findData(static_cast<int>(AuthProtocol::Sha1)));
  authPassphraseBox = new QLineEdit(this);
  authPassphraseBox->setEchoMode(QLineEdit::Password);
  privProtocolBox = new QComboBox(this);
  for (const auto& [name, protocol] : kPrivProtocols) privProtocolBox->addItem(QString::fromLatin1(name), static_cast<int>(protocol));
  privProtocolBox->setCurrentIndex(privProtocolBox->findData(static_cast<int>(PrivProtocol::Aes128)));
  privPassphraseBox = new QLineEdit(this);
  privPassphraseBox->setEchoMode(QLineEdit::Password);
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
  forgetButton->setToolTip(tr("Drops the keys kept from the passphrases given before."));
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
  connect(authPassphraseBox, &QLineEdit::textChanged, this, &Snmpv3Dialog::showLevel);
  connect(privPassphraseBox, &QLineEdit::textChanged, this, &Snmpv3Dialog::showLevel);
  showLevel();
}

void Snmpv3Dialog::showSettings(const UsmSettings& current) {
  clearPassphrases();
  problemLabel->hide();
  keptAuth_ = current.auth;
  keptAuthKey_ = current.authKey;
  keptPrivKey_ = current.privKey;
  if (current.auth) authProtocolBox->setCurrentIndex(authProtocolBox->findData(static_cast<int>(*current.auth)));
  if (current.priv) privProtocolBox->setCurrentIndex(privProtocolBox->findData(static_cast<int>(*current.priv)));
  contextNameBox->setText(QString::fromStdString(current.contextName));
  showKept();
  // The protocols' defaults are what most agents use: the passphrase is what is typed first.
  authPassphraseBox->setFocus();
}

void Snmpv3Dialog::showKept() {
  const QString kept = tr("kept; type a new one to replace it");
  authPassphraseBox->setPlaceholderText(keptAuthKey_.empty() ? QString() : kept);
  privPassphraseBox->setPlaceholderText(keptPrivKey_.empty() ? QString() : kept);
  forgetButton->setEnabled(!keptAuthKey_.empty() || !keptPrivKey_.empty());
  showLevel();
}

void Snmpv3Dialog::showLevel() {
  const bool auth = !authPassphraseBox->text().isEmpty() || !keptAuthKey_.empty();
  const bool priv = !privPassphraseBox->text().isEmpty() || !keptPrivKey_.empty();
  const QString level = auth ? (priv ? QStringLiteral("authPriv") : QStringLiteral("authNoPriv"))
                             : (priv ? tr("none: privacy needs authentication") : QStringLiteral("noAuthNoPriv"));
  levelLabel->setText(tr("Security level: %1").arg(level));
}

void Snmpv3Dialog::forgetButton_Click() {
  keptAuth_.reset();
  keptAuthKey_.clear();
  keptPrivKey_.clear();
  showKept();
}

void Snmpv3Dialog::refuse(const QString& problem, QWidget* where) {
  problemLabel->setText(problem);
  problemLabel->show();
  where->setFocus();
}

void Snmpv3Dialog::accept() {
  const AuthProtocol auth = chosenAuth(authProtocolBox);
  const bool authTyped = !authPassphraseBox->text().isEmpty();
  const bool privTyped = !privPassphraseBox->text().isEmpty();
  const bool authGiven = authTyped || !keptAuthKey_.empty();
  const bool privGiven = privTyped || !keptPrivKey_.empty();
  // Each refusal leaves everything typed where it is, so that only the fault needs mending.
  if (privGiven && !authGiven)
    return refuse(tr("A privacy passphrase needs an authentication passphrase too: SNMPv3 has no privacy "
                          "without authentication."),
                       authPassphraseBox);
  const std::pair<QLineEdit*, QString> passphrases[] = {{authPassphraseBox, tr("authentication")},
                                                       {privPassphraseBox, tr("privacy")}};
  for (const auto& [box, which] : passphrases) {
    if (!box->text().isEmpty() && box->text().size() < kMinPassphrase)
      return refuse(tr("The %1 passphrase is %2 characters long; SNMPv3 needs at least %3 (RFC 3414).")
                             .arg(which)
                             .arg(box->text().size())
                             .arg(kMinPassphrase),
                         box);
  }
  // A key is made with the authentication protocol's hash: under another protocol, the kept one
  // is useless and the passphrase is needed again.
  const bool protocolChanged = keptAuth_ && *keptAuth_ != auth;
  if (protocolChanged && !authTyped && !keptAuthKey_.empty())
    return refuse(tr("Type the authentication passphrase again: its key depends on the authentication "
                          "protocol, which has changed."),
                       authPassphraseBox);
  if (protocolChanged && !privTyped && !keptPrivKey_.empty())
    return refuse(tr("Type the privacy passphrase again: its key is made with the authentication protocol, "
                          "which has changed. To go without privacy, press Forget passphrases first."),
                       privPassphraseBox);
  const QByteArray context = contextNameBox->text().toUtf8();
  if (context.size() > kMaxContextName)
    return refuse(tr("A context name is at most %1 octets long; this one is %2.").arg(kMaxContextName).arg(context.size()),
                       contextNameBox);

  UsmSettings made;
  made.contextName = context.toStdString();
  if (authGiven) {
    made.auth = auth;
    made.authKey = authTyped ? keyOf(module_, auth, authPassphraseBox) : keptAuthKey_;
  }
  if (privGiven) {
    made.priv = chosenPriv(privProtocolBox);
    made.privKey = privTyped ? keyOf(module_, auth, privPassphraseBox) : keptPrivKey_;
  }
  made_ = std::move(made);
  clearPassphrases();
  QDialog::accept();
}

void Snmpv3Dialog::reject() {
  clearPassphrases();
  QDialog::reject();
}

void Snmpv3Dialog::clearPassphrases() {
  authPassphraseBox->clear();
  privPassphraseBox->clear();
  keptAuthKey_.clear();
  keptPrivKey_.clear();
  keptAuth_.reset();
}

}  // namespace pellinor
