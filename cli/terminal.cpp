// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
#include "terminal.h"

#include <QByteArray>

#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Back to the start of the line, and the rest of it cleared.
constexpr char kClear[] = "\r\033[K";

} // namespace

Terminal::Terminal(int fd) : fd_(fd)
{
    if (!::isatty(fd))
        return;
    // O_NONBLOCK on fd itself would be shared with the shell that started us.
    const QByteArray path = "/proc/self/fd/" + QByteArray::number(fd);
    status_ = ::open(path.constData(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

Terminal::~Terminal()
{
    if (status_ >= 0)
        ::close(status_);
}

void Terminal::ShowStatus(const QString &text)
{
    if (status_ < 0)
        return;
    QByteArray line = text.toUtf8();
    // A line longer than the terminal would wrap, and \r would then rewrite
    // only its last row.
    winsize size = {};
    if (::ioctl(status_, TIOCGWINSZ, &size) == 0 && size.ws_col > 1)
        line = text.left(size.ws_col - 1).toUtf8();
    WriteStatus(kClear + line);
    statusShown_ = true;
}

void Terminal::ClearStatus()
{
    if (!statusShown_)
        return;
    WriteStatus(kClear);
    statusShown_ = false;
}

void Terminal::Bell()
{
    WriteStatus("\a");
}

void Terminal::WriteStatus(const QByteArray &bytes)
{
    if (status_ < 0)
        return;
    // One write, taken whole or in part or not at all.
    [[maybe_unused]] const auto written = ::write(status_, bytes.constData(), bytes.size());
}

void Terminal::WriteLine(const QString &text)
{
    ClearStatus();
    const QByteArray bytes = text.toUtf8() + '\n';
    qsizetype done = 0;
    while (done < bytes.size()) {
        const auto written = ::write(fd_, bytes.constData() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return; // a closed pipe or a full disk: nobody to tell
        done += written;
    }
}
