// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
//
// The bare sleep: what a run costs that does nothing but wait for its end. No
// Qt, no window and no line: each run is one clock_nanosleep to its target on
// the program's clock, in the same cycle of lengths and pauses as the timing
// workers, each printed as the same record.
#include "child.h"

#include <cerrno>
#include <iterator>
#include <random>
#include <unistd.h>

namespace {

void SleepUntilNs(std::int64_t at)
{
    const timespec until{time_t(at / kSecond), long(at % kSecond)};
    while (clock_nanosleep(SteadyClock::kId, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

} // namespace

int Sleep(const ChildOptions &o)
{
    std::mt19937 rng{unsigned(getpid())};
    std::size_t next = rng() % std::size(kRunLengths);
    const std::int64_t deadline = NowNs() + std::int64_t(o.seconds * 1e9);
    SleepUntilNs(NowNs() + kSecond / 5);
    for (;;) {
        const int seconds = o.oneSecondRuns ? 1 : kRunLengths[next++ % std::size(kRunLengths)];
        if (NowNs() + std::int64_t((seconds + 0.3) * 1e9) > deadline)
            return 0;
        RunRecord r;
        r.seconds = seconds;
        // Read outside the run's cost, which it is no part of.
        const std::int64_t queued0 = RunQueueWaitNs();
        const std::int64_t cpu0 = ProcessCpuNs();
        const long switches0 = ProcessSwitches();
        const std::int64_t t0 = NowNs(), target = t0 + std::int64_t(seconds) * kSecond;
        SleepUntilNs(target);
        const std::int64_t now = NowNs();
        r.cpu = ProcessCpuNs() - cpu0;
        r.switches = ProcessSwitches() - switches0;
        r.endQueued = RunQueueWaitSinceNs(queued0);
        r.wall = now - t0;
        r.late = now - target;
        r.onError = r.late;
        r.endWake = r.late;
        r.ticks = 1;
        PrintRun(r);
        SleepUntilNs(NowNs() + (30 + std::int64_t(rng() % 270)) * 1'000'000);
    }
}
