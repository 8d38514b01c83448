// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
#include "short_slice.h"

#include <cstdint>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// As linux/sched/types.h has it, which cannot be included beside <sched.h>.
struct SchedAttr {
    std::uint32_t size;
    std::uint32_t sched_policy;
    std::uint64_t sched_flags;
    std::int32_t sched_nice;
    std::uint32_t sched_priority;
    std::uint64_t sched_runtime, sched_deadline, sched_period;
    std::uint32_t sched_util_min, sched_util_max;
};

constexpr std::uint64_t kSliceNs = 100'000; // the least the kernel grants

} // namespace

bool AskForAShortSlice()
{
    SchedAttr attr{};
    if (syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0) != 0)
        return false;
    // A real-time or other policy has no slice to shorten.
    if (attr.sched_policy != SCHED_OTHER)
        return false;
    attr.size = sizeof attr;
    attr.sched_flags = 0;
    attr.sched_runtime = kSliceNs;
    return syscall(SYS_sched_setattr, 0, &attr, 0) == 0;
}
