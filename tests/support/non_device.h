// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
//
// Things at a path that no serial port may ever be taken for.
#pragma once

#include <QString>

// Makes at path a "file", a "folder", a "fifo" or a "socket"; false if it
// could not, or kind is none of these.
bool MakeNonDevice(const QString &kind, const QString &path);
