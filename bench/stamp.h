// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

// The bench's clocks. Every stamp is a CLOCK_BOOTTIME reading in nanoseconds,
// the clock the program's SteadyClock reads, so stamps taken in different
// processes of one bench compare directly, and with the program's own readings.
#pragma once

#include "clock.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

inline std::int64_t ClockNs(clockid_t which)
{
    timespec ts{};
    clock_gettime(which, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

inline std::int64_t NowNs()
{
    return ClockNs(SteadyClock::kId);
}

inline std::int64_t ProcessCpuNs()
{
    return ClockNs(CLOCK_PROCESS_CPUTIME_ID);
}

// The process's context switches so far, of all its threads: each time one
// of them slept and woke, or was put off its core.
inline long ProcessSwitches()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_nvcsw + u.ru_nivcsw;
}

// The calling thread's time so far on a run queue, woken but waiting for a
// core (the kernel's schedstat), or -1 where the kernel keeps none. Beside a
// late wake-up it tells the scheduler's delay from a timer that fired late.
// The file stays open, one per thread, so that a reading costs a read alone
// and adds next to nothing to the CPU a run is measured to take.
inline std::int64_t RunQueueWaitNs()
{
    thread_local const int stats = open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    char text[96];
    const ssize_t got = stats < 0 ? -1 : pread(stats, text, sizeof text - 1, 0);
    if (got <= 0)
        return -1;
    text[got] = '\0';
    char *afterRunning = nullptr;
    std::strtoll(text, &afterRunning, 10);
    char *afterWaiting = nullptr;
    const long long waiting = std::strtoll(afterRunning, &afterWaiting, 10);
    return afterWaiting == afterRunning ? -1 : waiting;
}

// The calling thread's wait on a run queue since RunQueueWaitNs gave
// `before`, or -1 where either reading is not known.
inline std::int64_t RunQueueWaitSinceNs(std::int64_t before)
{
    const std::int64_t now = RunQueueWaitNs();
    return now >= 0 && before >= 0 ? now - before : -1;
}

// The program's own clock, reading for reading, that also keeps its last
// reading: right after START that reading is the run's tempo1, which the
// program keeps to itself inside the window.
class StampingClock final : public Clock {
public:
    double Now() const override
    {
        last_ = NowNs();
        if (armed_) {
            armedReading_ = last_;
            armed_ = false;
        }
        return double(last_ / 1'000'000'000) + double(last_ % 1'000'000'000) * 1e-9;
    }
    void SleepUntil(double reading) const override
    {
        queuedBeforeSleepNs_ = RunQueueWaitNs();
        sleptFromNs_ = NowNs();
        clock_.SleepUntil(reading);
        wokeNs_ = NowNs();
        sleptToNs_ = std::llround(reading * 1e9);
    }
    std::int64_t lastNs() const { return last_; }
    // The last sleep: the reading it slept to, when it began and when it was
    // back.
    std::int64_t sleptToNs() const { return sleptToNs_; }
    std::int64_t sleptFromNs() const { return sleptFromNs_; }
    std::int64_t wokeNs() const { return wokeNs_; }
    std::int64_t queuedBeforeSleepNs() const { return queuedBeforeSleepNs_; }
    // Keeps the next reading apart: armed as START is clicked, it is the run's
    // tempo1, whenever the click is handled.
    void Arm() { armed_ = true; }
    std::int64_t armedNs() const { return armedReading_; }

private:
    SteadyClock clock_;
    mutable std::int64_t last_ = 0;
    mutable bool armed_ = false;
    mutable std::int64_t armedReading_ = 0;
    mutable std::int64_t sleptToNs_ = 0, sleptFromNs_ = 0, wokeNs_ = 0, queuedBeforeSleepNs_ = -1;
};
