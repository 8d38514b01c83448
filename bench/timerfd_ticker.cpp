// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

#include "timerfd_ticker.h"

#include <QSocketNotifier>

#include <cstdint>
#include <sys/timerfd.h>
#include <unistd.h>

TimerFdTicker::TimerFdTicker(QObject *parent) : QObject(parent)
{
    fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd_ < 0)
        qFatal("brenzolo: no timerfd");
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    notifier_->setEnabled(false);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { Expired(); });
}

TimerFdTicker::~TimerFdTicker()
{
    delete notifier_;
    close(fd_);
}

void TimerFdTicker::start()
{
    // As QTimer::start does: a start while running starts the period afresh.
    const itimerspec every{{0, 1'000'000}, {0, 1'000'000}};
    timerfd_settime(fd_, 0, &every, nullptr);
    active_ = true;
    notifier_->setEnabled(true);
}

void TimerFdTicker::stop()
{
    const itimerspec never{};
    timerfd_settime(fd_, 0, &never, nullptr);
    active_ = false;
    // Disabled, the fd leaves the poll set: no wake-up at all while stopped.
    notifier_->setEnabled(false);
}

void TimerFdTicker::Expired()
{
    std::uint64_t expirations = 0;
    // Periods missed while the loop was busy make one tick, as with QTimer.
    if (read(fd_, &expirations, sizeof expirations) != sizeof expirations || !active_)
        return;
    emit timeout();
}
