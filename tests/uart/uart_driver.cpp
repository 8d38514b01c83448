// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

// The user at brenzolo's window, inside the QEMU guest of the UART proof. It is
// put together as main.cpp puts the program together (the same window, engine,
// clock and signal handling, in the same order) and then plays a list of
// steps on the window's own widgets, as clicks would.
//
// Each argument is one step, done in order:
//   mark=N      write N to the console UART's scratch register, so that QEMU's
//               trace dates the step that follows it
//   entry=TEXT  put TEXT in the seconds box
//   click=NAME  click the button NAME (Command1 START, Command2 STOP,
//               Command4 Reset, Option2 COM 2, ...)
//   wait=MS     let the event loop run for MS milliseconds
//   wait-end    let it run until the tick timer stops: the run is over
//   quit        leave the event loop, as Quit does
// With no quit the program keeps running until a signal ends it.
//
// A message box is read to the console and dismissed with OK after a short
// while, as a user would, so a refusal does not hold the steps up.
#include "clock.h"
#include "form1.h"
#include "port_devices.h"
#include "qt_serial_engine.h"
#include "quit_on_signals.h"
#include "short_slice.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/io.h>

namespace {

constexpr unsigned short kMarkerPort = 0x3ff;

void Mark(unsigned value)
{
    if (::ioperm(kMarkerPort, 1, 1) != 0) {
        std::perror("uart_driver: ioperm");
        std::exit(2);
    }
    ::outb(static_cast<unsigned char>(value), kMarkerPort);
}

class Steps final : public QObject {
public:
    Steps(Form1 &form, QStringList steps) : form_(form), steps_(std::move(steps))
    {
        since_.start();
        dismisser_.setInterval(10);
        connect(&dismisser_, &QTimer::timeout, this, &Steps::DismissMessage);
        dismisser_.start();
    }

    void Next()
    {
        while (!steps_.isEmpty()) {
            const QString step = steps_.takeFirst();
            const qsizetype equals = step.indexOf(u'=');
            const QString name = step.left(equals);
            const QString value = equals < 0 ? QString() : step.mid(equals + 1);
            std::printf("uart_driver %7.1f ms: %s\n", since_.nsecsElapsed() / 1e6,
                        qPrintable(step));
            std::fflush(stdout);

            if (name == u"mark") {
                Mark(value.toUInt(nullptr, 0));
            } else if (name == u"entry") {
                form_.findChild<QLineEdit *>(QStringLiteral("Text1"))->setText(value);
            } else if (name == u"click") {
                auto *button = form_.findChild<QAbstractButton *>(value);
                if (!button)
                    qFatal("uart_driver: no button %s", qPrintable(value));
                button->click();
            } else if (name == u"wait") {
                QTimer::singleShot(value.toInt(), Qt::PreciseTimer, this, &Steps::Next);
                return;
            } else if (name == u"wait-end") {
                WaitForEnd();
                return;
            } else if (name == u"quit") {
                QCoreApplication::exit(0);
                return;
            } else {
                qFatal("uart_driver: unknown step %s", qPrintable(step));
            }
        }
    }

private:
    void WaitForEnd()
    {
        const auto *ticking = form_.findChild<QTimer *>(QStringLiteral("Timer1"));
        if (ticking->isActive()) {
            QTimer::singleShot(5, Qt::PreciseTimer, this, &Steps::WaitForEnd);
            return;
        }
        Next();
    }

    void DismissMessage()
    {
        auto *box = form_.findChild<QMessageBox *>();
        if (!box || !box->isVisible())
            return;
        if (!boxSeen_.isValid()) {
            boxSeen_.start();
            std::printf("uart_driver: message: %s\n", qPrintable(box->text()));
            std::fflush(stdout);
        }
        if (boxSeen_.elapsed() < 100)
            return;
        boxSeen_.invalidate();
        box->button(QMessageBox::Ok)->click();
    }

    Form1 &form_;
    QStringList steps_;
    QElapsedTimer since_;
    QElapsedTimer boxSeen_;
    QTimer dismisser_;
};

} // namespace

int main(int argc, char *argv[])
{
    AskForAShortSlice();
    QApplication app(argc, argv);
    const QuitOnSignals quitOnSignals({SIGINT, SIGTERM, SIGHUP});

    QtSerialEngine engine;
    const SteadyClock clock;
    // COM 1 and COM 2 come from BRENZOLO_COMn, as the proof sets them.
    PortDevices devices;
    Form1 form(engine, clock, devices);
    form.show();

    Steps steps(form, QApplication::arguments().mid(1));
    QTimer::singleShot(0, &steps, &Steps::Next);
    return QApplication::exec();
}
