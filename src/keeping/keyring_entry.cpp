// The keyring module: QtKeychain's jobs behind the Keyring interface, and its only exports.
//
// QtKeychain's libsecret backend says too little on its own: with no Secret Service on the bus it
// reports an unexplained error, a read from a locked keyring reports no entry, and a removal from
// a locked keyring reports success while the entry stays. So where its answer could mean either,
// the bus itself is asked whether a Secret Service is there and whether its default collection
// (where QtKeychain keeps entries) is locked.
#include <qt6keychain/keychain.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QObject>
#include <atomic>
#include <memory>
#include <utility>

#include "keeping/keyring.h"

namespace pellinor {
namespace {

QString tr(const char* text) { return QCoreApplication::translate("Keyring", text); }

QString noBusReason() {
  return tr("No D-Bus session bus is running, so no desktop keyring can be reached.");
}
QString noServiceReason() {
  return tr("No desktop keyring answers on the session bus (no Secret Service: GNOME Keyring, KWallet or KeePassXC).");
}
QString lockedReason() { return tr("The desktop keyring stayed locked."); }

QString withDetail(QString reason, const QString& detail) {
  return detail.isEmpty() ? reason : reason + QLatin1Char(' ') + tr("(It said: %1.)").arg(detail);
}

// Overwrites what every sharing copy of `bytes` sees: writing through data() would detach and
// wipe a fresh copy, leaving the shared buffer as it was.
void wipeShared(QByteArray& bytes) {
  if (!bytes.isEmpty()) wipe(const_cast<char*>(bytes.constData()), static_cast<std::size_t>(bytes.size()));
  bytes = QByteArray();
}

// Octets handed to a job or taken from it. A job may outlive the keyring, so they are wiped
// when the job is done with them, or at the latest when the job goes.
struct HeldOctets {
  QByteArray bytes;
  HeldOctets() = default;
  HeldOctets(const HeldOctets&) = delete;
  HeldOctets& operator=(const HeldOctets&) = delete;
  ~HeldOctets() { wipeShared(bytes); }
};

enum class Kind { Write, Read, Remove };

enum class BusState {
  NoBus,      // no session bus to ask
  NoService,  // nobody owns org.freedesktop.secrets
  Locked,     // the default collection is locked
  NoDefault,  // no default collection (none made yet, or it could not be asked)
  Open,
};

// What the keyring owns for its calls in flight, which hold it weakly: a call that finishes
// after the keyring is gone answers nobody, and answers queued for later go with the anchor.
struct Shared {
  QObject anchor;
  QString busName;
  bool busMade = false;

  Shared() = default;
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;
  ~Shared() {
    if (busMade) QDBusConnection::disconnectFromBus(busName);
  }

  // A connection of the keyring's own, to the address libsecret reads now: Qt's shared session
  // bus, and libdbus's idea of its address, are fixed at their first use, and the session bus
  // may have changed since (a private one, in tests).
  QDBusConnection bus() {
    if (!busMade) {
      static std::atomic<unsigned> made{0};
      busName = QStringLiteral("pellinor-keyring-%1").arg(++made);
      busMade = true;
      const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
      return address.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, busName)
                               : QDBusConnection::connectToBus(address, busName);
    }
    return QDBusConnection(busName);
  }
};

struct Call {
  Kind kind;
  Keyring::Done done;
  std::weak_ptr<Shared> shared;
  bool starting = true;  // still inside write, read or remove
};

// Asks the bus how the Secret Service stands, and calls `then` with the answer, later; never,
// if the keyring goes first. Each question is bounded, so a keyring that hangs does not hold
// the answer back for D-Bus's default 25 s. The watchers are their own context rather than the
// keyring's: `then` may end with the keyring destroyed, which must not destroy the watcher
// that is calling it.
void askBus(const std::shared_ptr<Shared>& shared, std::function<void(BusState)> then) {
  constexpr int kBoundMs = 5000;
  QDBusConnection bus = shared->bus();
  if (!bus.isConnected()) {
    QMetaObject::invokeMethod(&shared->anchor, [then] { then(BusState::NoBus); }, Qt::QueuedConnection);
    return;
  }
  const std::weak_ptr<Shared> weak = shared;
  const QDBusMessage owned =
      QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                     QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"))
      << QStringLiteral("org.freedesktop.secrets");
  auto* asked = new QDBusPendingCallWatcher(bus.asyncCall(owned, kBoundMs));
  QObject::connect(asked, &QDBusPendingCallWatcher::finished, asked, [weak, then](QDBusPendingCallWatcher* watcher) {
    watcher->deleteLater();
    const QDBusPendingReply<bool> reply = *watcher;
    const auto shared = weak.lock();
    if (!shared) return;
    if (reply.isError() || !reply.value()) {
      then(BusState::NoService);
      return;
    }
    const QDBusMessage locked =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
                                       QStringLiteral("/org/freedesktop/secrets/aliases/default"),
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"))
        << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    auto* second = new QDBusPendingCallWatcher(shared->bus().asyncCall(locked, kBoundMs));
    QObject::connect(second, &QDBusPendingCallWatcher::finished, second, [weak, then](QDBusPendingCallWatcher* watcher) {
      watcher->deleteLater();
      const QDBusPendingReply<QDBusVariant> reply = *watcher;
      if (weak.expired()) return;
      if (reply.isError()) {
        then(BusState::NoDefault);
        return;
      }
      then(reply.value().variant().toBool() ? BusState::Locked : BusState::Open);
    });
  });
}

void answer(const std::shared_ptr<Call>& call, KeyringResult result) {
  // Held through `done`, which may destroy the keyring.
  const auto shared = call->shared.lock();
  if (!shared || !call->done) return;
  // Moved out first: an answer is given once, whatever `done` then does.
  Keyring::Done done = std::move(call->done);
  call->done = nullptr;
  if (call->starting) {
    // QtKeychain starts its jobs later, but an answer must never come from within the call.
    // Nothing of the keyring's is captured, so that the answer goes with it.
    auto later = std::make_shared<KeyringResult>(std::move(result));
    QMetaObject::invokeMethod(
        &shared->anchor, [done = std::move(done), later] { done(std::move(*later)); }, Qt::QueuedConnection);
    return;
  }
  done(std::move(result));
}

KeyringResult status(KeyringResult::Status status, QString reason = QString()) {
  KeyringResult result;
  result.status = status;
  result.reason = std::move(reason);
  return result;
}

// An answer that depends on how the bus stands: `open` is what it means when the keyring is
// there and unlocked.
void answerAfterAsking(const std::shared_ptr<Call>& call, KeyringResult open, QString detail) {
  const auto shared = call->shared.lock();
  if (!shared) return;
  askBus(shared, [call, open = std::make_shared<KeyringResult>(std::move(open)), detail](BusState state) {
    switch (state) {
      case BusState::NoBus:
        answer(call, status(KeyringResult::Status::Unavailable, noBusReason()));
        return;
      case BusState::NoService:
        answer(call, status(KeyringResult::Status::Unavailable, noServiceReason()));
        return;
      case BusState::Locked:
        answer(call, status(KeyringResult::Status::Unavailable, withDetail(lockedReason(), detail)));
        return;
      case BusState::NoDefault:
        // Nothing of ours can be in a collection that is not there; a write needs one.
        if (call->kind == Kind::Write) {
          answer(call, status(KeyringResult::Status::Unavailable,
                              withDetail(tr("The desktop keyring has no default collection to keep entries in, "
                                            "and none could be made."),
                                         detail)));
          return;
        }
        answer(call, std::move(*open));
        return;
      case BusState::Open:
        answer(call, std::move(*open));
        return;
    }
  });
}

void finished(const std::shared_ptr<Call>& call, QKeychain::Job* job, HeldOctets* held) {
  using Status = KeyringResult::Status;
  const QString detail = job->errorString();
  switch (job->error()) {
    case QKeychain::NoError:
      if (call->kind == Kind::Read) {
        KeyringResult result = status(Status::Done);
        // Shares the job's buffer, which the wipe then clears as well.
        QByteArray found = static_cast<QKeychain::ReadPasswordJob*>(job)->binaryData();
        const auto* octets = reinterpret_cast<const std::uint8_t*>(found.constData());
        result.data = Secret(Octets(octets, octets + found.size()));
        wipeShared(found);
        answer(call, std::move(result));
        return;
      }
      wipeShared(held->bytes);
      // A locked keyring reports a removal as done and keeps the entry.
      if (call->kind == Kind::Remove) {
        answerAfterAsking(call, status(Status::Done), QString());
        return;
      }
      answer(call, status(Status::Done));
      return;
    case QKeychain::EntryNotFound:
      wipeShared(held->bytes);
      if (call->kind == Kind::Remove) {
        answerAfterAsking(call, status(Status::Done), QString());
        return;
      }
      // A locked keyring reports an entry it holds as not found.
      answerAfterAsking(call, status(Status::NotFound, tr("The desktop keyring holds no such entry.")), QString());
      return;
    case QKeychain::NoBackendAvailable:
      wipeShared(held->bytes);
      answer(call, status(Status::Unavailable, withDetail(noServiceReason(), detail)));
      return;
    case QKeychain::AccessDenied:
      wipeShared(held->bytes);
      answer(call, status(Status::Unavailable, withDetail(lockedReason(), detail)));
      return;
    case QKeychain::AccessDeniedByUser:
      wipeShared(held->bytes);
      answer(call, status(Status::Unavailable, withDetail(tr("Access to the desktop keyring was refused."), detail)));
      return;
    default:
      wipeShared(held->bytes);
      answerAfterAsking(call, status(Status::Failed, withDetail(tr("The desktop keyring failed."), detail)), detail);
      return;
  }
}

class DesktopKeyring final : public Keyring {
 public:
  explicit DesktopKeyring(QString service) : service_(std::move(service)), shared_(std::make_shared<Shared>()) {}

  void write(const QString& key, const Secret& data, Done done) override {
    auto* job = new QKeychain::WritePasswordJob(service_);
    auto held = std::make_shared<HeldOctets>();
    held->bytes = QByteArray(reinterpret_cast<const char*>(data.view().data()), static_cast<qsizetype>(data.size()));
    job->setBinaryData(held->bytes);
    start(job, key, Kind::Write, std::move(done), std::move(held));
  }

  void read(const QString& key, Done done) override {
    start(new QKeychain::ReadPasswordJob(service_), key, Kind::Read, std::move(done), std::make_shared<HeldOctets>());
  }

  void remove(const QString& key, Done done) override {
    start(new QKeychain::DeletePasswordJob(service_), key, Kind::Remove, std::move(done),
          std::make_shared<HeldOctets>());
  }

 private:
  // Jobs have no parent: QtKeychain's libsecret callbacks point at the job, so a job is never
  // deleted before it finishes, even when the keyring goes first. It deletes itself after.
  void start(QKeychain::Job* job, const QString& key, Kind kind, Done done, std::shared_ptr<HeldOctets> held) {
    job->setKey(key);
    job->setAutoDelete(true);
    // Entries go to the keyring or nowhere: never to a plain file beside the settings.
    job->setInsecureFallback(false);
    auto call = std::make_shared<Call>(Call{kind, std::move(done), shared_});
    // The job is the context: the held octets live as long as the connection, that is until
    // the job is finished or destroyed, whichever comes first.
    QObject::connect(job, &QKeychain::Job::finished, job,
                     [call, held](QKeychain::Job* job) { finished(call, job, held.get()); });
    job->start();
    call->starting = false;
  }

  QString service_;
  std::shared_ptr<Shared> shared_;  // the only strong reference
};

}  // namespace
}  // namespace pellinor

extern "C" __attribute__((visibility("default"))) std::uint32_t pellinor_keyring_interface() {
  return pellinor::kKeyringModuleInterface;
}

extern "C" __attribute__((visibility("default"))) pellinor::Keyring* pellinor_keyring_create(const char16_t* service) {
  return new pellinor::DesktopKeyring(QString::fromUtf16(service));
}
