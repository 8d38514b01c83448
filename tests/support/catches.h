// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
//
// Whether a child process has a handler of its own for a signal yet, for the
// tests that end one by a signal: before that the signal would simply kill it,
// which would pass for a clean end.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// As the kernel tells in /proc.
inline bool Catches(qint64 pid, int signalNumber)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:")) {
            bool ok = false;
            const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
            return ok && (mask >> (signalNumber - 1)) & 1;
        }
    }
    return false;
}
