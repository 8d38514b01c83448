// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
//
// A real-time priority for one thread of the program, asked of rtkit
// (RealtimeKit, org.freedesktop.RealtimeKit1 on the system bus): the service a
// desktop has for handing one to an ordinary user's thread, which cannot take
// one itself. With every core busy an ordinary thread's wake-up may wait
// milliseconds for a core; a real-time one is let on before every ordinary
// thread (docs/performance.md, section 2).
//
// Nothing here waits on the bus, nor leaves the caller waiting. The connection
// is made on a thread of its own, and only to a bus that answered at its
// socket within a bound (bus_socket.h); every call on it is asynchronous, and
// the answer comes within kRealtimeAnsweredWithin whatever the bus does.
#pragma once

#include <chrono>
#include <functional>
#include <sys/types.h>

// From the ask to its answer. rtkit and polkit answer in milliseconds, but a
// desktop's bus may have to start both first (D-Bus activation); a thread
// that is still ordinary after three seconds has most likely begun the wait
// it was to be real-time for.
inline constexpr std::chrono::milliseconds kRealtimeAnsweredWithin{3000};

// Asks rtkit to make thread (a thread of this process, by its kernel id, as
// gettid() gives it) real-time, at the lowest real-time priority, through the
// system bus DBUS_SYSTEM_BUS_ADDRESS names (else the system's own). done runs
// once, from the calling thread's event loop and never within this call,
// with whether rtkit granted it. Where there is no system bus, no rtkit, a
// bus or an rtkit that does not answer in time, or a refusal, it is false and
// the thread stays as it was: the program goes on with an ordinary thread.
//
// rtkit grants to a process only while its RLIMIT_RTTIME is at most rtkit's
// RTTimeUSecMax (200 ms as Debian ships it), so the limit is lowered to that
// just before the request, where it is higher, and stays lowered whatever
// rtkit answers; it binds real-time threads alone. A thread made real-time
// must never run that long without sleeping: the kernel would end the whole
// process (SIGXCPU at the soft limit, SIGKILL at the hard one). rtkit sets
// SCHED_RESET_ON_FORK too, so what the thread starts is ordinary again.
void AskForRealtime(pid_t thread, std::function<void(bool granted)> done);
