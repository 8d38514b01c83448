// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

// The C library's calls on one device, made to fail with a chosen errno, as a
// driver answers when its device has gone: the test names the device by its
// device number, so every other descriptor and path is left alone. It stands
// in for the library's open and open64, ioctl (the modem-line requests) and
// tcgetattr; link it into the test program that uses it. It also keeps every
// write of a termios, on any descriptor, for the tests of what reaches the
// kernel after the open.
#pragma once

#include <sys/types.h>
#include <vector>

enum class FailingCall {
    Open,       // opening the device's path
    ModemLines, // TIOCMBIS, TIOCMBIC, TIOCMSET, TIOCMGET
    Termios,    // tcgetattr
};

// From now on, every such call on the device fails with error; with 0 the
// calls reach the kernel, and are only counted.
void FailCalls(FailingCall call, dev_t device, int error);
// Every call reaches the kernel again.
void StopFailingCalls();
// How many such calls were made on the device since FailCalls.
int FailedCalls();

// The c_cflag word of every termios written since the last clear, by
// tcsetattr or by the kernel's own requests (TCSETS…, TCSETS2…).
std::vector<unsigned> &TermiosWrites();
