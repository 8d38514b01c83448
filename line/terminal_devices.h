// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

// Whether a device file is a terminal, told by its device number alone. Some
// devices act on the open itself (a watchdog starts counting, a tape
// rewinds), so a device is never opened to find out what it is.
#pragma once

#include <QString>
#include <optional>

// Whether the device number (st_rdev) belongs to one of the kernel's tty
// drivers, as procRoot/tty/drivers lists them (serial ports, USB adapters,
// pseudo-terminals); nothing when that list cannot be read.
std::optional<bool> IsTerminalNumber(quint64 rdev,
                                     const QString &procRoot = QStringLiteral("/proc"));

// Whether path, links followed, is a character device that is not a terminal,
// or one of which no one can tell: such a device is never opened. A path that
// is no character device at all is not this check's to refuse.
bool IsOtherDevice(const QString &path, const QString &procRoot = QStringLiteral("/proc"));
