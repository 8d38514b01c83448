// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
//
// A stand-in for brenzolo-switch in the test of a signal mid-run: the command
// as main runs it, signals included, over the recording engine, with a run of
// 100 s. It says "running" once the run is on, ends by the signal the test
// sends, then prints what the engine saw, one event a line, and exits with
// the command's status.
#include "clock.h"
#include "event_log.h"
#include "fake_engine.h"
#include "rig.h"
#include "switch_command.h"
#include "switch_options.h"
#include "terminal.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("brenzolo-switch"));
    const SwitchOptions options =
        ReadSwitchOptions({QStringLiteral("brenzolo-switch"), QStringLiteral("100")});

    EventLog log;
    int status = 0;
    {
        FakeEngine engine(log);
        const SteadyClock clock;
        FakeDevicesRig ports;
        Terminal terminal(STDERR_FILENO);
        // The first turn of the event loop comes after the run has started.
        QTimer::singleShot(0, [] {
            std::printf("running\n");
            std::fflush(stdout);
        });
        status = SwitchMain(options, engine, ports.devices, clock, terminal);
        std::printf("line %s\n", engine.rts || engine.dtr ? "up" : "down");
        std::printf("port %s\n", engine.open ? "open" : "closed");
    }
    for (const QString &event : log.events())
        std::printf("%s\n", qPrintable(event));
    return status;
}
