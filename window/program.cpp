// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

#include "program.h"

#include "after_first_paint.h"
#include "clock.h"
#include "command_line.h"
#include "form1.h"
#include "port_choices.h"
#include "port_devices.h"
#include "qt_texts.h"
#include "quit_on_signals.h"
#include "realtime.h"
#include "serial_catalogue.h"
#include "service_wait.h"
#include "session_bus.h"
#include "short_slice.h"
#include "tty_engine.h"

#include <QApplication>
#include <QDirIterator>
#include <QIcon>
#include <csignal>
#include <cstdio>

namespace {

// The copy built into the program, for when it runs from the build tree and
// the icon theme has no brenzolo. Qt 6.4 decodes every picture of it as it is
// added, eight PNGs up to 256 by 256.
QIcon BuiltInIcon()
{
    QIcon icon;
    QDirIterator sizes(QStringLiteral(":/icons"), {QStringLiteral("brenzolo.png")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (sizes.hasNext())
        icon.addFile(sizes.next());
    return icon;
}

// The theme's, which Qt reads a size at a time as it is asked for, and the
// built-in copy only where the theme has none, as QIcon::fromTheme's fallback
// would be, but not made where it is not used.
QIcon ProgramIcon()
{
    const QIcon themed = QIcon::fromTheme(QStringLiteral("brenzolo"));
    return themed.isNull() || themed.availableSizes().isEmpty() ? BuiltInIcon() : themed;
}

QStringList RawArguments(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

// Whole, before QApplication, which aborts where there is no display. Qt's
// own words are in the help alone, so the application object they are
// translated through, which costs the start about a millisecond, is made for
// the help alone.
CommandLine ReadTheCommandLine(int &argc, char *argv[])
{
    const CommandLine line = ReadCommandLine(RawArguments(argc, argv));
    if (line.action != CommandLine::Action::Help)
        return line;
    const CommandLineTexts texts(argc, argv);
    return ReadCommandLine(RawArguments(argc, argv));
}

// The window and everything it needs, all gone (the line dropped, the port
// closed) by the time it returns the event loop's status.
int RunWindow(int &argc, char *argv[], const CommandLine &line, const ProgramWatch &watch)
{
    QApplication app(argc, argv);
    if (watch.applicationMade)
        watch.applicationMade();
    InstallItalianQtTexts();
    QGuiApplication::setDesktopFileName(QStringLiteral("brenzolo"));
    // A steady caret: a blinking one wakes the program twice a second while
    // nothing is timed, and repaints the whole box at every blink, which with
    // a long text in it delays the ticks of a run.
    QApplication::setCursorFlashTime(0);
    const QuitOnSignals quitOnSignals({SIGINT, SIGTERM, SIGHUP});

    // Declared in this order so that the window, and the serial control in
    // it, go before the engine it drives and the bindings it reads.
    SettingsPortChoices choices;
    const SerialCatalogue catalogue;
    PortDevices devices(ProcessEnvironment, line.devices, &choices, &catalogue);
    TtyEngine engine;
    const SteadyClock clock;
    Form1 form(engine, clock, devices);
    if (watch.windowMade)
        watch.windowMade(form);
    // Not on the way to the window: on X every size of it is read and sent
    // to the server as the window is made.
    AfterTheFirstPaint(form, [] { QApplication::setWindowIcon(ProgramIcon()); });
    // The thread that drops RTS at a run's end made real-time, where the
    // desktop's rtkit grants it: with every core busy an ordinary thread's
    // wake-up may wait milliseconds for a core (docs/performance.md,
    // section 2). Granted or not, the thread drops RTS as before; only its
    // wake-up is surer. Not on the way to the window either: the thread is
    // started here, and the bus asked.
    AfterTheFirstPaint(form, [&engine] { AskForRealtime(engine.DropThread(), [](bool) {}); });
    form.show();
    return QApplication::exec();
}

} // namespace

int RunProgram(int argc, char *argv[], const ProgramWatch &watch)
{
    // Before any thread starts, so that every one of them has it.
    AskForAShortSlice();
    QCoreApplication::setApplicationName(QStringLiteral("brenzolo"));
    QCoreApplication::setApplicationVersion(QStringLiteral(BRENZOLO_VERSION));
    NameTheProgram(argv, "brenzolo");
    const CommandLine line = ReadTheCommandLine(argc, argv);
    switch (line.action) {
    case CommandLine::Action::Help:
    case CommandLine::Action::Version:
        std::fputs(qPrintable(line.text), stdout);
        return 0;
    case CommandLine::Action::Error:
        std::fputs(qPrintable(line.text), stderr);
        return 1;
    case CommandLine::Action::Run:
        break;
    }

    // Before QApplication, which may start talking to the bus, and before any
    // thread starts, since it may change the environment.
    KeepOffASilentSessionBus();
    const int status = RunWindow(argc, argv, line, watch);
    return LeaveProgram(status);
}
