// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

// A tty's format as the kernel takes it: raw, at the asked speed, data bits,
// parity and stop bits, no flow control, and the lines dropped when the last
// descriptor closes (HUPCL), so that a crash cannot leave the load switched
// on. On its own file, as the kernel's termios2 (any speed in one write)
// cannot share one with the C library's <termios.h>.
#pragma once

#include "line_settings.h"

// Reads the format of the open tty fd and writes it back once with all of the
// above, or not at all where it is so already: the kernel raised the lines as
// the device opened, and every write from there on is counted into the run (a
// USB control request or more on an adapter). 0, or the errno of the call that
// failed.
int SetTtyFormat(int fd, const LineSettings &settings);
