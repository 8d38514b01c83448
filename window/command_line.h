// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
//
// The window's command line: --com1 DEVICE and --com2 DEVICE, which outrank
// every other binding of the ports, --help and --version. It is read whole
// before the application exists, so that --help, --version and a usage error
// need no display; Qt's own options (-platform, -style …) are left to Qt.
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
