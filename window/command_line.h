// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
//
// The window's command line: --com1 DEVICE and --com2 DEVICE, which outrank
// every other binding of the ports, --help and --version. It is read before
// the application exists, so that --help and --version need no display, and
// again after, once Qt has taken its own options (-platform, -style …) out.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

struct CommandLine {
    enum class Action { Run, Help, Version, Error };

    Action action = Action::Run;
    // By port; an empty device is kept, and is refused at START.
    QMap<int, QString> devices;
    // The help, the version line or the error, ready to print.
    QString text;
};

// arguments as QCoreApplication::arguments() gives them, the program first.
CommandLine ReadCommandLine(const QStringList &arguments);
