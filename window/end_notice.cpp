// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
#include "end_notice.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
// The installed desktop entry (packaging/brenzolo.desktop) and its icon: the
// desktop shows the notification as the program's, under its settings.
const QString kDesktopEntry = QStringLiteral("brenzolo");
// The server's default time on screen.
constexpr int kServersTimeout = -1;

} // namespace

EndNotice::EndNotice(QObject *parent) : QObject(parent), bus_(QDBusConnection::sessionBus()) {}

void EndNotice::Show(const QString &summary, const QString &body)
{
    if (!bus_.isConnected())
        return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("desktop-entry"), kDesktopEntry}};
    call << QStringLiteral("brenzolo") << shown_ << kDesktopEntry << summary << body
         << QStringList() << hints << kServersTimeout;
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isValid())
            shown_ = reply.value();
        w->deleteLater();
    });
}
