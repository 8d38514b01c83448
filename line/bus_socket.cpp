// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
#include "bus_socket.h"

#include <QByteArray>
#include <QStringList>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// A unix socket connected without waiting, or -1: a server that has stopped
// taking connections has them queued by the kernel until its backlog is
// full, and then refused at once, so the connect never waits.
int Connected(const QByteArray &path, bool abstract)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const std::size_t room = sizeof(address.sun_path) - (abstract ? 1 : 0);
    if (path.isEmpty() || std::size_t(path.size()) >= room)
        return -1;
    std::memcpy(address.sun_path + (abstract ? 1 : 0), path.constData(), path.size());
    const auto length =
        socklen_t(offsetof(sockaddr_un, sun_path) + path.size() + (abstract ? 1 : 0));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address),
                  abstract ? length : socklen_t(sizeof(address))) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether anything comes back before the deadline to the credentials byte
// and the first line of the authentication, as libdbus sends them.
bool Answers(int fd, Clock::time_point deadline)
{
    const QByteArray uid = QByteArray::number(::getuid()).toHex();
    const QByteArray first = QByteArray(1, '\0') + "AUTH EXTERNAL " + uid + "\r\n";
    if (::send(fd, first.constData(), std::size_t(first.size()), MSG_NOSIGNAL) != first.size())
        return false;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd waiting = {fd, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, int(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        char reply[64];
        const ssize_t got = ::recv(fd, reply, sizeof(reply), 0);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // Even a refusal is an answer: the bus is there, and says so at once.
        return got > 0;
    }
}

} // namespace

bool BusAnswers(const QString &address, std::chrono::milliseconds within)
{
    const Clock::time_point deadline = Clock::now() + within;
    for (const QString &entry : address.split(u';', Qt::SkipEmptyParts)) {
        const qsizetype colon = entry.indexOf(u':');
        if (colon < 0 || entry.left(colon) != u"unix")
            continue;
        QByteArray path;
        bool abstract = false;
        for (const QString &pair : entry.mid(colon + 1).split(u',', Qt::SkipEmptyParts)) {
            const qsizetype equals = pair.indexOf(u'=');
            const QString key = pair.left(equals);
            if (equals > 0 && (key == u"path" || key == u"abstract")) {
                path = QByteArray::fromPercentEncoding(pair.mid(equals + 1).toUtf8());
                abstract = key == u"abstract";
            }
        }
        const int fd = Connected(path, abstract);
        if (fd < 0)
            continue;
        // The first entry that takes the connection is the bus, as for libdbus.
        const bool answered = Answers(fd, deadline);
        ::close(fd);
        return answered;
    }
    return false;
}
