// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
//
// Start-up: from the bench's posix_spawn to the window shown.
#include "child.h"

#include "clock.h"
#include "form1.h"
#include "port_choices.h"
#include "port_devices.h"
#include "quit_on_signals.h"
#include "serial_catalogue.h"
#include "short_slice.h"
#include "stamp.h"
#include "tty_engine.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>
#include <QWindow>

#include <csignal>

namespace {

// Shown: the window has been exposed and the paint of that expose is done (the
// zero timer runs once the expose's event has been handled).
class ShownWatch : public QObject {
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && !exposed_) {
            exposed_ = NowNs();
            QTimer::singleShot(0, this, [this] {
                std::printf("exposed %lld\nshown %lld\n", (long long)exposed_, (long long)NowNs());
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return false;
    }

private:
    std::int64_t exposed_ = 0;
};

// As window/main.cpp starts the program, with the real engine (which opens
// nothing until START, and START never comes); --empty-window shows an empty window
// of the same size instead. The real program's peak memory is measured on the
// real program (main.cpp, RealProgramPeakRssKb).
} // namespace

int Startup(int argc, char *argv[], const ChildOptions &o)
{
    if (!o.emptyWindow)
        AskForAShortSlice();
    QApplication app(argc, argv);
    std::printf("app %lld\n", (long long)NowNs());
    ShownWatch watch;
    if (o.emptyWindow) {
        QWidget window;
        window.resize(330, 250);
        window.winId();
        window.windowHandle()->installEventFilter(&watch);
        window.show();
        std::printf("constructed %lld\n", (long long)NowNs());
        return QApplication::exec();
    }
    QApplication::setApplicationName(QStringLiteral("brenzolo"));
    QGuiApplication::setDesktopFileName(QStringLiteral("brenzolo"));
    // The program's own icon is a resource of its executable, not of the
    // window library; the theme is searched the same way.
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("brenzolo")));
    AsMainSetsUp();
    const QuitOnSignals quitOnSignals({SIGINT, SIGTERM, SIGHUP});
    // As main has them: the user's saved choices are read for the tooltips.
    SettingsPortChoices choices;
    const SerialCatalogue catalogue;
    PortDevices devices(ProcessEnvironment, {}, &choices, &catalogue);
    TtyEngine engine;
    const SteadyClock clock;
    Form1 form(engine, clock, devices);
    std::printf("constructed %lld\n", (long long)NowNs());
    form.winId();
    form.windowHandle()->installEventFilter(&watch);
    form.show();
    return QApplication::exec();
}
