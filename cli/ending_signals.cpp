// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
#include "ending_signals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Carries a signal out of its handler and into the event loop. OnSignal writes the number as one
// byte to the second socket; the notifier on the first reads it back and calls the handler as
// ordinary code. The pair is global because a signal handler is passed no object.
int socketEnds[2] = {-1, -1};

void OnSignal(int number)
{
    // write may change errno, and the interrupted code may be about to read its own.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const auto written = ::write(socketEnds[1], &byte, 1);
    errno = saved;
}

} // namespace

EndingSignals::EndingSignals(std::initializer_list<int> signalNumbers,
                             std::function<void(int)> handler)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, socketEnds) != 0)
        qFatal("brenzolo-switch: no socket pair for signals");

    notifier_ = new QSocketNotifier(socketEnds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [handler = std::move(handler)] {
        unsigned char byte;
        // Several signals may be waiting; the non-blocking read fails once they are drained, which
        // ends the loop.
        while (::read(socketEnds[0], &byte, 1) > 0)
            handler(byte);
    });

    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : signalNumbers) {
        struct sigaction before = {};
        if (::sigaction(number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        ::sigaction(number, &action, nullptr);
        caught_.append(number);
    }
}

EndingSignals::~EndingSignals()
{
    // Before the sockets close, so that no late signal writes to a closed descriptor.
    for (int number : caught_)
        std::signal(number, SIG_DFL);
    delete notifier_;
    ::close(socketEnds[0]);
    ::close(socketEnds[1]);
    socketEnds[0] = socketEnds[1] = -1;
}
