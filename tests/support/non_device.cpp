// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
#include "non_device.h"

#include <QDir>
#include <QFile>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

bool MakeNonDevice(const QString &kind, const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    // The temporary QFile closes at the end of the statement and leaves an empty file; one already
    // there is truncated.
    if (kind == u"file")
        return QFile(path).open(QIODevice::WriteOnly);
    if (kind == u"folder")
        return QDir().mkdir(path);
    if (kind == u"fifo")
        return ::mkfifo(native.constData(), 0600) == 0;
    if (kind == u"socket") {
        sockaddr_un address = {};
        // The path needs room for its closing zero, which the zeroed address supplies: where
        // sun_path has 108 bytes, 107 fit and 108 are refused.
        if (native.size() >= qsizetype(sizeof address.sun_path))
            return false;
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, native.constData(), native.size());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const bool bound =
            fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        // Closing the descriptor does not remove the socket's file, so the path still names a
        // socket afterwards.
        if (fd >= 0)
            ::close(fd);
        return bound;
    }
    return false;
}
