// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
//
// One ask for a real-time priority (line/realtime.h), made for a thread
// started for it, and what the kernel says the thread has once the answer
// came: in the test's own process, or in realtime_child, which tells it back
// as a line of text, for an asker that is not the test's user.
#pragma once

#include <QString>
#include <chrono>
#include <optional>

struct RealtimeOutcome {
    int answers = 0;                // how many times done ran
    bool answeredInCall = false;    // whether done ran before AskForRealtime returned
    bool answeredElsewhere = false; // whether done ran on another thread than the asker's
    bool granted = false;
    int policy = -1; // the thread's (sched_getscheduler), SCHED_RESET_ON_FORK aside
    bool resetOnFork = false;
    int priority = -1;         // the thread's (sched_getparam)
    long long returnedMs = -1; // how long AskForRealtime took to return
    long long answeredMs = -1; // from the call to done
    // RLIMIT_RTTIME's soft and hard limits, before the ask and once answered;
    // -1 is none.
    long long softBefore = -1, hardBefore = -1, softAfter = -1, hardAfter = -1;
    unsigned uid = 0; // the asker's

    // As realtime_child prints it, and read back; a line that is not one
    // reads as no answer.
    QString Told() const;
    static RealtimeOutcome FromTold(const QString &line);
};

// Starts a thread that only waits, sets RLIMIT_RTTIME to limitFirst where
// there is one, asks for the thread from this thread's event loop, and once
// done has run, or once within has passed, reads what the thread has; then
// ends the thread.
RealtimeOutcome AskForAThread(std::chrono::milliseconds within,
                              std::optional<long long> limitFirst = std::nullopt);
