// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

// Where the run's times come from: CLOCK_BOOTTIME in seconds. It is steady (it
// never jumps, so a run is steady across midnight and across changes of the
// wall clock) and, unlike CLOCK_MONOTONIC, it goes on counting while the
// machine is suspended: a run whose target passed during a suspend ends at the
// first tick after the resume, not a suspend's length later. Tests inject a
// clock of their own. It sits with the line because the line's own drop of RTS
// at a run's end (TimedDrop) must read the very clock the run aims at.
#pragma once

#include <cerrno>
#include <climits>
#include <cmath>
#include <ctime>
#include <sys/prctl.h>

class Clock {
public:
    virtual ~Clock() = default;
    virtual double Now() const = 0;
    // Returns once Now() has reached the reading given (at once if it has).
    virtual void SleepUntil(double reading) const = 0;
};

class SteadyClock final : public Clock {
public:
    static constexpr clockid_t kId = CLOCK_BOOTTIME;
    static constexpr unsigned long kSleepSlackNs = 1000;

    double Now() const override
    {
        timespec now{};
        clock_gettime(kId, &now);
        return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
    }
    void SleepUntil(double reading) const override
    {
        if (!(reading > Now()))
            return;
        const double whole = std::floor(reading);
        timespec until{time_t(whole), long((reading - whole) * 1e9)};
        // Rounded down to the nanosecond, the reading could lie a hair beyond
        // the moment the sleep ends.
        if (++until.tv_nsec >= 1'000'000'000) {
            until.tv_nsec -= 1'000'000'000;
            ++until.tv_sec;
        }
        // A sleep ends up to the thread's timer slack (50 µs unless changed)
        // after its time; this one, once a run, is let off by a microsecond.
        const int slack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
        prctl(PR_SET_TIMERSLACK, kSleepSlackNs, 0, 0, 0);
        while (clock_nanosleep(kId, TIMER_ABSTIME, &until, nullptr) == EINTR) {
        }
        if (slack > 0)
            prctl(PR_SET_TIMERSLACK, slack, 0, 0, 0);
    }
};

// The whole milliseconds a timer waits for the clock to read `reading` (none
// if it has). A Qt::PreciseTimer counts whole milliseconds on the monotonic
// clock, which runs with this one while the machine is awake: rounded up, the
// wait never ends before the reading.
inline int MillisecondsUntil(const Clock &clock, double reading)
{
    const double ms = std::ceil((reading - clock.Now()) * 1000.0);
    if (!(ms > 0.0))
        return 0;
    return ms < double(INT_MAX) ? int(ms) : INT_MAX;
}
