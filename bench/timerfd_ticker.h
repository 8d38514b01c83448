// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

// A 1 ms tick from a Linux timerfd, watched by the Qt event loop. Qt 6.4 waits
// for its own timers in whole milliseconds, rounded up from the moment it
// computes the wait, so a 1 ms Qt::PreciseTimer ticks about 925 times a second
// at a drifting phase, and a run's end lands anywhere in the millisecond after
// its target. The kernel keeps a timerfd's period on a fixed grid from its
// start instead, and the event loop wakes the moment the fd becomes readable.
//
// Written so that it could stand in for the window's QTimer as it is: start,
// stop, isActive, interval, timeout.
#pragma once

#include <QObject>

class QSocketNotifier;

class TimerFdTicker final : public QObject {
    Q_OBJECT

public:
    explicit TimerFdTicker(QObject *parent = nullptr);
    ~TimerFdTicker() override;

    void start();
    void stop();
    bool isActive() const { return active_; }
    int interval() const { return 1; }

signals:
    void timeout();

private:
    void Expired();

    int fd_ = -1;
    QSocketNotifier *notifier_ = nullptr;
    bool active_ = false;
};
