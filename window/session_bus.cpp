// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
#include "session_bus.h"

#include <QByteArray>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The address found, where KeepOffASilentSessionBus replaced it: written once
// before any other thread starts, read afterwards.
std::optional<QString> replaced;

// An address no library can connect to, and fails on at once.
constexpr char kNoBus[] = "disabled:";

// Bytes outside the set the D-Bus address syntax leaves bare, escaped: Qt
// leaves '~' bare too, which libdbus refuses.
QString Escaped(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toPercentEncoding("/*", "~"));
}

} // namespace

QString SessionBusAddress()
{
    if (replaced)
        return *replaced;
    if (const QByteArray set = qgetenv("DBUS_SESSION_BUS_ADDRESS"); !set.isEmpty())
        return QString::fromLocal8Bit(set);
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        return {};
    const QByteArray path = runtime + "/bus";
    struct stat status = {};
    if (::stat(path.constData(), &status) != 0 || !S_ISSOCK(status.st_mode) ||
        status.st_uid != ::getuid())
        return {};
    return QStringLiteral("unix:path=") + Escaped(path);
}

void KeepOffASilentSessionBus()
{
    const QString found = SessionBusAddress();
    if (!found.isEmpty() && BusAnswers(found, kBusAnswersWithin))
        return;
    replaced = found;
    qputenv("DBUS_SESSION_BUS_ADDRESS", kNoBus);
}
