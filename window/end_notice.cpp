// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
#include "end_notice.h"

#include "service_wait.h"
#include "session_bus.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>
#include <mutex>
#include <thread>
#include <utility>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
// The installed desktop entry (packaging/brenzolo.desktop) and its icon: the
// desktop shows the notification as the program's, under its settings.
const QString kDesktopEntry = QStringLiteral("brenzolo");
// The server's default time on screen.
constexpr int kServersTimeout = -1;

} // namespace

// What the window's thread and a try's share, kept by whichever of the two
// is the last to let go of it.
struct EndNotice::Attempt {
    std::mutex mutex;
    EndNotice *owner = nullptr; // null once the window has let go
};

EndNotice::EndNotice(QObject *parent) : QObject(parent) {}

void EndNotice::Start()
{
    // Not before the window is shown: Qt's accessibility bridge connects to
    // the bus at the first show, in the window's thread, through the same
    // QtDBus thread, which a try caught by a bus that stalls would hold.
    if (!attempt_ && !bus_)
        Connect();
}

EndNotice::~EndNotice()
{
    if (attempt_) {
        const std::lock_guard lock(attempt_->mutex);
        attempt_->owner = nullptr;
    }
}

void EndNotice::Connect()
{
    auto attempt = std::make_shared<Attempt>();
    attempt->owner = this;
    attempt_ = attempt;
    const QString address = SessionBusAddress();
    // A name of its own for each try: QtDBus hands a name's first connection
    // back to every later connectToBus of it, a failed one too.
    const QString name = QStringLiteral("brenzolo-notice-%1").arg(++attempts_);
    std::thread([attempt, address, name] {
        const ServiceWait waiting;
        QDBusConnection bus{QString()};
        if (!address.isEmpty() && BusAnswers(address, kBusAnswersWithin)) {
            bus = QDBusConnection::connectToBus(address, name);
            if (!bus.isConnected())
                QDBusConnection::disconnectFromBus(name);
        }
        const std::lock_guard lock(attempt->mutex);
        if (attempt->owner)
            QMetaObject::invokeMethod(
                attempt->owner, [owner = attempt->owner, bus] { owner->Connected(bus); },
                Qt::QueuedConnection);
    }).detach();
}

void EndNotice::Connected(const QDBusConnection &bus)
{
    attempt_.reset();
    if (bus.isConnected())
        bus_ = bus;
    for (const Notice &notice : std::exchange(waiting_, {}))
        if (bus_)
            Deliver(notice);
}

void EndNotice::Show(const QString &summary, const QString &body)
{
    const Notice notice{summary, body, QDeadlineTimer(kNoticeWithin)};
    if (bus_ && bus_->isConnected()) {
        Deliver(notice);
        return;
    }
    // Gone (the bus restarted) or never there: another try, which this
    // notice waits for.
    bus_.reset();
    waiting_.append(notice);
    if (!attempt_)
        Connect();
}

void EndNotice::Deliver(const Notice &notice)
{
    const qint64 left = notice.deadline.remainingTime();
    if (left <= 0)
        return;
    const QDBusMessage question = QDBusMessage::createMethodCall(kService, kPath, kService,
                                                                 QStringLiteral("GetCapabilities"));
    auto *watcher = new QDBusPendingCallWatcher(bus_->asyncCall(question, int(left)), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, notice](QDBusPendingCallWatcher *answer) {
                answer->deleteLater();
                if (!answer->isError() && !notice.deadline.hasExpired())
                    Notify(notice);
            });
}

void EndNotice::Notify(const Notice &notice)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("desktop-entry"), kDesktopEntry}};
    call << QStringLiteral("brenzolo") << shown_ << kDesktopEntry << notice.summary << notice.body
         << QStringList() << hints << kServersTimeout;
    auto *watcher = new QDBusPendingCallWatcher(bus_->asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isValid())
            shown_ = reply.value();
        w->deleteLater();
    });
}
