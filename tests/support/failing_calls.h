// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

// The C library's calls on one device, made to fail with a chosen errno, as a
// driver answers when its device has gone: the test names the device by its
// device number, so every other descriptor and path is left alone. It stands
// in for the library's open64, ioctl (the modem-line requests) and tcgetattr,
// for the engine's own calls and QSerialPort's alike; link it into the test
// program that uses it.
#pragma once

#include <sys/types.h>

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
