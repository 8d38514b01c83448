// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
//
// The bare sleep: what a run costs that does nothing but wait for its end. No
// Qt, no window and no line: each run is one clock_nanosleep to its target on
// the program's clock, in the same cycle of lengths and pauses as the timing
// workers, each printed as the same record.
//
// Asked to ("--sched short-slice"), it first asks for the program's short
// scheduler slice; and ("short-slice-aimed") it wakes as far before its
// target as the program's ticks are aimed, then sleeps out the rest, as the
// program's end does: what any ordinary thread gets, with the program's own
// means and none of its work, when every core is busy.
#include "child.h"

#include "short_slice.h"
#include "timing_control.h"

#include <cerrno>
#include <cmath>
#include <iterator>
#include <random>
#include <unistd.h>

namespace {

const std::int64_t kProgramsLeadNs = std::llround(TimingControl::kSleptOut * 1e9);

void SleepUntilNs(std::int64_t at)
{
    const timespec until{time_t(at / kSecond), long(at % kSecond)};
    while (clock_nanosleep(SteadyClock::kId, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

} // namespace

int Sleep(const ChildOptions &o)
{
    const bool slice = o.sched == "short-slice" || o.sched == "short-slice-aimed";
    const bool aimed = o.sched == "short-slice-aimed";
    if (slice)
        std::printf("sched short-slice %s\n", AskForAShortSlice() ? "granted" : "refused");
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
        if (aimed)
            SleepUntilNs(target - kProgramsLeadNs);
        r.endSleepFrom = NowNs() - target;
        SleepUntilNs(target);
        const std::int64_t now = NowNs();
        r.cpu = ProcessCpuNs() - cpu0;
        r.switches = ProcessSwitches() - switches0;
        r.endQueued = RunQueueWaitSinceNs(queued0);
        r.wall = now - t0;
        r.late = now - target;
        r.onError = r.late;
        r.endWake = r.late;
        r.ticks = aimed ? 2 : 1;
        PrintRun(r);
        SleepUntilNs(NowNs() + (30 + std::int64_t(rng() % 270)) * 1'000'000);
    }
}
