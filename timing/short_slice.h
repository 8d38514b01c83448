// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
//
// Every wake-up of a run (its ticks, the sleeps to the moments they meet)
// waits for a core when every core is busy, and with Linux's EEVDF scheduler
// (6.6 and later) a woken thread of ordinary priority may wait out another's
// whole slice, milliseconds. A thread that asks for a short slice of its own
// (sched_setattr, Linux 6.12 and later; anyone may ask, it is no priority) is
// let onto a busy core sooner. Older kernels take the request and ignore it.
#pragma once

// Asks for a 0.1 ms slice for the calling thread and the threads it starts,
// keeping its policy and nice value; true if the kernel took the request.
bool AskForAShortSlice();
