// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

#include "terminal_devices.h"

#include <QFile>
#include <QList>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

// A line of tty/drivers: "serial  /dev/ttyS  4 64-111 serial", the minor
// numbers one or a range.
bool ListsNumber(const QByteArray &line, unsigned major, unsigned minor)
{
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() < 4)
        return false;
    bool ok = false;
    if (fields[2].toUInt(&ok) != major || !ok)
        return false;
    const QList<QByteArray> range = fields[3].split('-');
    bool firstOk = false, lastOk = false;
    const unsigned first = range[0].toUInt(&firstOk);
    const unsigned last = range.size() == 2 ? range[1].toUInt(&lastOk) : first;
    if (range.size() == 1)
        lastOk = firstOk;
    return firstOk && lastOk && first <= minor && minor <= last;
}

} // namespace

std::optional<bool> IsTerminalNumber(quint64 rdev, const QString &procRoot)
{
    QFile drivers(procRoot + QStringLiteral("/tty/drivers"));
    if (!drivers.open(QIODevice::ReadOnly))
        return std::nullopt;
    // A few hundred bytes on any machine; the bound only keeps a strange
    // proc from being read for ever.
    const QList<QByteArray> lines = drivers.read(64 * 1024).split('\n');
    if (lines.size() <= 1)
        return std::nullopt;
    const unsigned major = ::major(static_cast<dev_t>(rdev));
    const unsigned minor = ::minor(static_cast<dev_t>(rdev));
    for (const QByteArray &line : lines)
        if (ListsNumber(line, major, minor))
            return true;
    return false;
}

bool IsOtherDevice(const QString &path, const QString &procRoot)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISCHR(info.st_mode))
        return false;
    return !IsTerminalNumber(static_cast<quint64>(info.st_rdev), procRoot).value_or(false);
}
