// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
#include "clock.h"
#include "port_choices.h"
#include "port_devices.h"
#include "qt_texts.h"
#include "realtime.h"
#include "serial_catalogue.h"
#include "service_wait.h"
#include "short_slice.h"
#include "switch_command.h"
#include "switch_options.h"
#include "terminal.h"
#include "tty_engine.h"

#include <QCoreApplication>
#include <cstdio>
#include <unistd.h>

int main(int argc, char *argv[])
{
    // Before any thread starts, so that every one of them has it.
    AskForAShortSlice();
    NameTheProgram(argv, "brenzolo-switch");
    QCoreApplication app(argc, argv);
    InstallItalianQtTexts();
    QCoreApplication::setApplicationName(QStringLiteral("brenzolo-switch"));
    QCoreApplication::setApplicationVersion(QStringLiteral(BRENZOLO_VERSION));
    const SwitchOptions options = ReadSwitchOptions(QCoreApplication::arguments());
    switch (options.action) {
    case SwitchOptions::Action::Help:
    case SwitchOptions::Action::Version:
        std::fputs(options.text.toUtf8().constData(), stdout);
        return kRunEnded;
    case SwitchOptions::Action::Error:
        std::fputs(options.text.toUtf8().constData(), stderr);
        return kRefused;
    case SwitchOptions::Action::Run:
        break;
    }

    // Declared in this order so that the run, and the serial control in it,
    // go before the engine it drives and the bindings it reads.
    SettingsPortChoices choices;
    const SerialCatalogue catalogue;
    PortDevices devices = SwitchDevices(options, ProcessEnvironment, &choices, &catalogue);
    TtyEngine engine;
    // The thread that drops RTS at the run's end made real-time, where the
    // desktop's rtkit grants it: with every core busy an ordinary thread's
    // wake-up may wait milliseconds for a core. Granted or not, the thread
    // drops RTS as before; only its wake-up is surer.
    AskForRealtime(engine.DropThread(), [](bool) {});
    const SteadyClock clock;
    Terminal terminal(STDERR_FILENO);
    return LeaveProgram(SwitchMain(options, engine, devices, clock, terminal));
}
