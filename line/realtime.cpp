// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
#include "realtime.h"

#include "bus_socket.h"
#include "service_wait.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

const QString kService = QStringLiteral("org.freedesktop.RealtimeKit1");
const QString kPath = QStringLiteral("/org/freedesktop/RealtimeKit1");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// The lowest real-time priority is enough: any real-time thread is let on
// before every ordinary one, which is all the line's end needs, and at the
// bottom of the real-time range it never takes a core from the desktop's
// sound servers, whose threads rtkit gives higher ones.
constexpr uint kPriority = 1;

// libdbus's own, where DBUS_SYSTEM_BUS_ADDRESS is unset.
const QString kSystemBus = QStringLiteral("unix:path=/var/run/dbus/system_bus_socket");

// Each ask's connection is made under a name of its own: QtDBus hands a
// name's first connection back to every later connectToBus of it, a failed
// one too, and a bus that has restarted since would never be tried again.
std::atomic<unsigned> asks{0};

QString SystemBusAddress()
{
    const QByteArray set = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    return set.isEmpty() ? kSystemBus : QString::fromLocal8Bit(set);
}

// rtkit's condition, on the hard limit above all: RLIMIT_RTTIME at most most
// microseconds. A limit already lower stays, since what the process's owner
// set is not this program's to raise.
bool LimitRealtimeTime(qlonglong most)
{
    if (most <= 0)
        return false;
    rlimit limit = {};
    if (::getrlimit(RLIMIT_RTTIME, &limit) != 0)
        return false;
    const auto cap = rlim_t(most);
    const rlimit lowered = {std::min(limit.rlim_cur, cap), std::min(limit.rlim_max, cap)};
    if (lowered.rlim_cur == limit.rlim_cur && lowered.rlim_max == limit.rlim_max)
        return true;
    return ::setrlimit(RLIMIT_RTTIME, &lowered) == 0;
}

class Ask;

// What the caller's thread and the connecting thread share, kept by whichever
// of the two is the last to let go of it.
struct Link {
    std::mutex mutex;
    Ask *owner = nullptr; // null once the answer is given
};

// One ask, in the caller's thread, from the connection to the answer; it goes
// once it has answered.
class Ask final : public QObject {
public:
    Ask(pid_t thread, std::function<void(bool)> done);
    void Connected(const std::optional<QDBusConnection> &bus);

private:
    void Call(const QDBusMessage &message, std::function<void(const QDBusMessage &)> then);
    void Property(const QString &name, std::function<void(qlonglong)> then);
    void Answer(bool granted);

    const pid_t thread_;
    std::function<void(bool)> done_; // empty once the answer is given
    const QDeadlineTimer deadline_{kRealtimeAnsweredWithin};
    const std::shared_ptr<Link> link_ = std::make_shared<Link>();
    std::optional<QDBusConnection> bus_;
};

Ask::Ask(pid_t thread, std::function<void(bool)> done) : thread_(thread), done_(std::move(done))
{
    // Whatever the bus and the connecting thread do, the answer comes in time.
    QTimer::singleShot(kRealtimeAnsweredWithin, this, [this] { Answer(false); });
    // rtkit would take 0 for the process's main thread.
    if (thread_ <= 0) {
        QTimer::singleShot(0, this, [this] { Answer(false); });
        return;
    }
    link_->owner = this;
    const QString address = SystemBusAddress();
    const QString name = QStringLiteral("brenzolo-realtime-%1").arg(++asks);
    std::thread([link = link_, address, name] {
        const ServiceWait waiting;
        // No QDBusConnection is made, not even an empty one, where no bus
        // answers: the first starts QtDBus's own thread, which a program
        // with no system bus has no use for.
        std::optional<QDBusConnection> bus;
        if (BusAnswers(address, kBusAnswersWithin)) {
            bus = QDBusConnection::connectToBus(address, name);
            // The name is done with; the connection closes with the last
            // copy of it, the ask's.
            QDBusConnection::disconnectFromBus(name);
        }
        const std::lock_guard lock(link->mutex);
        if (link->owner)
            QMetaObject::invokeMethod(
                link->owner, [owner = link->owner, bus] { owner->Connected(bus); },
                Qt::QueuedConnection);
    }).detach();
}

void Ask::Connected(const std::optional<QDBusConnection> &bus)
{
    if (!done_)
        return;
    if (!bus || !bus->isConnected()) {
        Answer(false);
        return;
    }
    bus_ = bus;
    Property(QStringLiteral("MaxRealtimePriority"), [this](qlonglong highest) {
        if (highest < qlonglong(kPriority)) {
            Answer(false);
            return;
        }
        Property(QStringLiteral("RTTimeUSecMax"), [this](qlonglong most) {
            if (!LimitRealtimeTime(most)) {
                Answer(false);
                return;
            }
            QDBusMessage make = QDBusMessage::createMethodCall(
                kService, kPath, kService, QStringLiteral("MakeThreadRealtimeWithPID"));
            make << qulonglong(::getpid()) << qulonglong(thread_) << kPriority;
            Call(make, [this](const QDBusMessage &) { Answer(true); });
        });
    });
}

void Ask::Call(const QDBusMessage &message, std::function<void(const QDBusMessage &)> then)
{
    const qint64 left = deadline_.remainingTime();
    if (left <= 0) {
        Answer(false);
        return;
    }
    auto *watcher = new QDBusPendingCallWatcher(bus_->asyncCall(message, int(left)), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, then = std::move(then)](QDBusPendingCallWatcher *call) {
                call->deleteLater();
                if (call->isError())
                    Answer(false);
                else
                    then(call->reply());
            });
}

void Ask::Property(const QString &name, std::function<void(qlonglong)> then)
{
    QDBusMessage get =
        QDBusMessage::createMethodCall(kService, kPath, kProperties, QStringLiteral("Get"));
    get << kService << name;
    Call(get, [this, then = std::move(then)](const QDBusMessage &reply) {
        bool number = false;
        const qlonglong value =
            reply.arguments().value(0).value<QDBusVariant>().variant().toLongLong(&number);
        if (number)
            then(value);
        else
            Answer(false);
    });
}

void Ask::Answer(bool granted)
{
    if (!done_)
        return;
    {
        const std::lock_guard lock(link_->mutex);
        link_->owner = nullptr;
    }
    const std::function<void(bool)> done = std::exchange(done_, {});
    bus_.reset();
    deleteLater();
    done(granted);
}

} // namespace

void AskForRealtime(pid_t thread, std::function<void(bool granted)> done)
{
    new Ask(thread, std::move(done));
}
