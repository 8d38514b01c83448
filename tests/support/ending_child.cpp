// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

// A stand-in for brenzolo in the tests of how it ends: the real window and the
// real signal handling, over the recording engine, with a run already going;
// it starts and leaves as brenzolo does, whatever the desktop's services do.
// It leaves by the road named on its command line (quit, close, close while a
// message waits, or a signal from the test, with or without a thread held in
// QtDBus by a bus that answered the check and then stalled), then prints what
// the engine saw, one event a line.
#include "clock.h"
#include "event_log.h"
#include "fake_engine.h"
#include "form1.h"
#include "quit_on_signals.h"
#include "rig.h"
#include "service_wait.h"
#include "session_bus.h"

#include <QApplication>
#include <QDBusConnection>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <qpa/qwindowsysteminterface.h>

#include <csignal>
#include <cstdio>
#include <thread>

namespace {

// A refusal mid-run holds RTS on and waits for OK; the window manager then
// asks the window to close, as its close button does. Asked through the
// platform's own path: QWidget::close() would pass where the user's click
// would not.
void HoldAndCloseWhileAMessageWaits(Form1 &form)
{
    QTimer::singleShot(50, &form, [&form] {
        QTimer::singleShot(50, &form, [&form] {
            const auto *box = form.findChild<QMessageBox *>();
            std::printf("message %s\n", box && box->isVisible() ? "shown" : "missing");
            std::fflush(stdout);
            QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(
                form.windowHandle());
        });
        form.findChild<QLineEdit *>(QStringLiteral("Text1"))->setText(QStringLiteral("1.5"));
        form.findChild<QPushButton *>(QStringLiteral("Command1"))->click();
    });
}

} // namespace

int main(int argc, char *argv[])
{
    KeepOffASilentSessionBus();
    QApplication app(argc, argv);
    const QuitOnSignals quitOnSignals({SIGINT, SIGTERM, SIGHUP});
    const QString road = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    // Past the check, straight into QtDBus, whose thread and this one a
    // stopped bus then keeps, once the window is up as the notice's try would.
    if (road == u"signal-held-in-qtdbus")
        QTimer::singleShot(0, [address = SessionBusAddress()] {
            std::thread([address] {
                const ServiceWait waiting;
                QDBusConnection::connectToBus(address, QStringLiteral("held"));
            }).detach();
        });

    EventLog log;
    int status = 0;
    {
        FakeEngine engine(log);
        const SteadyClock clock;
        {
            FakeDevicesRig ports;
            Form1 form(engine, clock, ports.devices);
            form.show();
            form.findChild<QLineEdit *>(QStringLiteral("Text1"))->setText(QStringLiteral("100"));
            form.findChild<QPushButton *>(QStringLiteral("Command1"))->click();
            if (road == u"quit")
                QTimer::singleShot(50, &form, [&form] {
                    form.findChild<QPushButton *>(QStringLiteral("Command3"))->click();
                });
            else if (road == u"close")
                QTimer::singleShot(50, &form, &QWidget::close);
            else if (road == u"close-message")
                HoldAndCloseWhileAMessageWaits(form);
            std::printf("running\n");
            std::fflush(stdout);
            status = QApplication::exec();
        }
        std::printf("line %s\n", engine.rts || engine.dtr ? "up" : "down");
    }
    for (const QString &event : log.events())
        std::printf("%s\n", qPrintable(event));
    return LeaveProgram(status);
}
