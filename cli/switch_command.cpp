// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
#include "switch_command.h"

#include "ending_signals.h"
#include "switch_options.h"
#include "switch_run.h"

#include <QEventLoop>
#include <csignal>

PortDevices SwitchDevices(const SwitchOptions &options, EnvironmentLookup environment,
                          PortChoices *choices, const SerialCatalogue *catalogue)
{
    PortDevices devices =
        options.device ? PortDevices(std::move(environment), {{options.port, *options.device}},
                                     nullptr, catalogue, BindingSource::Direct)
                       : PortDevices(std::move(environment), {}, choices, catalogue);
    devices.SetFrontEnd(FrontEnd::Command);
    return devices;
}

int SwitchMain(const SwitchOptions &options, SerialEngine &engine, PortDevices &devices,
               const Clock &clock, Terminal &terminal)
{
    // A run cannot be paused: its time goes on with RTS on. Ctrl-Z, and a
    // background job's write to the terminal, would stop the process, and a
    // reader gone from the pipe would kill it before it says how the run ended.
    for (int number : {SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE})
        std::signal(number, SIG_IGN);

    QEventLoop loop;
    SwitchRun run(engine, clock, devices, options, terminal);
    run.OnEnded([&loop](int status) { loop.exit(status); });
    // Before the port opens, so that no signal finds it open and unwatched.
    const EndingSignals endingSignals({SIGINT, SIGTERM, SIGHUP},
                                      [&run](int number) { run.Interrupt(number); });
    if (const auto ended = run.Start())
        return *ended;
    return loop.exec();
}
