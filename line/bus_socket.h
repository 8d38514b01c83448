// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
//
// A bus, asked at its socket whether it answers, with a bound, before
// anything waits on it. QtDBus connects on a thread of its own that waits for
// the bus's handshake with no bound at all, its caller waits for that thread,
// and every later use of QtDBus in the process waits behind it: a bus that
// takes the connection and never answers would hold whoever connects first,
// the window's start, and through Qt's accessibility bridge (xcb, Wayland)
// the window's first show, for as long as it stays silent.
#pragma once

#include <QString>
#include <chrono>

// How long the bus has to answer the first line of its handshake: a bus
// daemon answers it at once, and where the answer is waited for, at the
// program's start, half a second is as long as a window may be late unnoticed.
inline constexpr std::chrono::milliseconds kBusAnswersWithin{500};

// Whether the bus at address answers the first line of the handshake within
// the bound: the first of its unix-socket entries that takes the connection
// must. Other transports (TCP, a launcher) are not tried, and count as silent.
bool BusAnswers(const QString &address, std::chrono::milliseconds within);
