// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
//
// The load of the busy phase.
#include "child.h"

#include "stamp.h"

#include <thread>
#include <unistd.h>
#include <vector>

// Every core busy, at the bench's own priority, until the time is up even if
// nobody stops it.
int Burn(const ChildOptions &o)
{
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    const std::int64_t deadline = NowNs() + std::int64_t(o.seconds * 1e9);
    std::vector<std::thread> threads;
    for (long i = 0; i < cores; ++i)
        threads.emplace_back([deadline] {
            volatile std::uint64_t sink = 0;
            while (NowNs() < deadline)
                for (int k = 0; k < 10000; ++k)
                    sink = sink + k;
        });
    for (auto &t : threads)
        t.join();
    return 0;
}
