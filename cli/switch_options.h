// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
//
// brenzolo-switch's command line:
//     brenzolo-switch [--port 1|2|DEVICE] [--settings TEXT] [--quiet] SECONDS
// SECONDS is kept as written: the run reads it as the window reads its box.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The exit statuses, as --help and the manual page give them; a signal that
// ends the run gives 128 + its number.
enum SwitchStatus {
    kRunEnded = 0,
    kRefused = 1, // the seconds were refused, or the command line is wrong
    kLineFault = 2,
    kDeviceLost = 3,
    kSignalled = 128,
};

struct SwitchOptions {
    enum class Action { Run, Help, Version, Error };

    Action action = Action::Run;
    QString seconds;
    // --port 1 or 2: the port, bound as the window binds it.
    int port = 1;
    // --port DEVICE: a device named outright, in place of a port.
    std::optional<QString> device;
    QString settings = QStringLiteral("9600,n,8,1");
    bool quiet = false;
    // The help, the version line or the error, ready to print.
    QString text;
};

// arguments as QCoreApplication::arguments() gives them, the program first.
SwitchOptions ReadSwitchOptions(const QStringList &arguments);
