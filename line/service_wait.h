// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
//
// The threads that wait inside a desktop service's library (libcanberra for
// the sound, libdbus under QtDBus for the notice and for the real-time
// priority asked of rtkit), where no call has a way out: counted while they
// wait, so that the program, once its window and with it the line are gone,
// is not held at its exit by a service that never answers.
#pragma once

// The thread that makes one counts as waiting until it goes.
class ServiceWait {
public:
    ServiceWait();
    ~ServiceWait();
    ServiceWait(const ServiceWait &) = delete;
    ServiceWait &operator=(const ServiceWait &) = delete;
};

// What main returns, status, once everything it made is gone. While a thread
// still waits in a service, the process ends at once with status instead:
// the destructors of static objects would wait for it, QtDBus's joining its
// own thread, which a bus that never answers keeps forever.
int LeaveProgram(int status);
