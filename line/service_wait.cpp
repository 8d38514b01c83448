// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
#include "service_wait.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

// Counts the ServiceWait objects alive on all threads; while one is, LeaveProgram skips static
// destructors, flushing stdio itself since std::_Exit may not.
std::atomic<int> waiting{0};

} // namespace

ServiceWait::ServiceWait()
{
    ++waiting;
}

ServiceWait::~ServiceWait()
{
    --waiting;
}

int LeaveProgram(int status)
{
    if (waiting.load() > 0) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
