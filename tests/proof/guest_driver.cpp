// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
//
// The user at brenzolo's window, inside the QEMU guest of every proof (the
// 8250 UARTs', the USB adapters'). It is put together as main.cpp puts the
// program together (the same short time slice, window, engine, clock and
// signal handling, in the same order; the engine seen through a pass-through
// that only marks its news of a loss) and then plays a list of steps on the
// window's own widgets, as clicks would.
//
// Each argument is one step, done in order:
//   mark=N        write N to the console UART's scratch register, so that
//                 QEMU's trace dates the step that follows it; where the
//                 witness is usbmon, in the guest (BRENZOLO_PROOF_MARKS names
//                 the marker log), append "MICROSECONDS mark marker N" to the
//                 log instead, on CLOCK_MONOTONIC, the clock usbmon stamps
//   entry=TEXT    put TEXT in the seconds box
//   click=NAME    click the button NAME (Command1 START, Command2 STOP,
//                 Command4 Reset, Option2 COM 2, ...)
//   wait=MS       let the event loop run for MS milliseconds
//   wait-end      let it run until the tick timer stops: the run is over
//   say=TEXT      print "proof: TEXT" on the console, where the host's hands
//                 read what the user does to an adapter
//   wait-message  let it run until a message box has been shown
//   wait-path=P   let it run until the file P exists (a device plugged in)
//   expect-lost   write marker 0x8a if the window shows a run ended by a lost
//                 port as the user must see it (one message box, one line in
//                 it, the tick timer stopped, the lamp closed), else 0x8b
//   wait-turn=F   block until the guest's script writes a line to the FIFO F,
//                 its word that the window's turn has come; the event loop
//                 waits too, so that the window takes none of the guest's CPU
//                 while bare_hold and the command hold RTS in their turns
//   give-turn=F   write a line to the FIFO F: the window's turn is over
//   quit          leave the event loop, as Quit does
// With no quit the program keeps running until a signal ends it.
//
// The engine's news that the device has gone is marked 0x90 as it arrives.
// Every message box is announced with marker 0x88 as the window begins to make
// it and 0x89 as it is shown; it is read to the console and dismissed with OK
// after 100 ms, as a user would, so a refusal does not hold the steps up. The
// markers are those of tests/proof/line_model.py.
#include "clock.h"
#include "form1.h"
#include "lamp_widget.h"
#include "port_devices.h"
#include "quit_on_signals.h"
#include "short_slice.h"
#include "tty_engine.h"

#include <QAbstractButton>
#include <QApplication>
#include <QChildEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/io.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr unsigned short kMarkerPort = 0x3ff;
constexpr unsigned kLossNoticed = 0x90;
constexpr unsigned kMessageBegun = 0x88;
constexpr unsigned kMessageShown = 0x89;
constexpr unsigned kLostShownRight = 0x8a;
constexpr unsigned kLostShownWrong = 0x8b;
constexpr qint64 kGiveUpMs = 10000;
// Two others' holds, each a second and a process's start, come between two
// turns of the window's.
constexpr int kTurnGiveUpMs = 30000;

void Mark(unsigned value)
{
    if (const char *log = std::getenv("BRENZOLO_PROOF_MARKS")) {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        char line[64];
        const int n =
            std::snprintf(line, sizeof line, "%lld mark marker 0x%02x\n",
                          static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000, value);
        const int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT, 0644);
        if (fd < 0 || ::write(fd, line, static_cast<size_t>(n)) != n) {
            std::perror("guest_driver: the marker log");
            std::exit(2);
        }
        ::close(fd);
        return;
    }
    if (::ioperm(kMarkerPort, 1, 1) != 0) {
        std::perror("guest_driver: ioperm");
        std::exit(2);
    }
    ::outb(static_cast<unsigned char>(value), kMarkerPort);
}

void Say(const char *format, const QString &text)
{
    std::printf(format, qPrintable(text));
    std::fflush(stdout);
}

class Steps final : public QObject {
public:
    Steps(Form1 &form, QStringList steps) : form_(form), steps_(std::move(steps))
    {
        since_.start();
        dismisser_.setInterval(10);
        connect(&dismisser_, &QTimer::timeout, this, &Steps::DismissMessage);
        dismisser_.start();
        qApp->installEventFilter(this);
    }

    void Next()
    {
        while (!steps_.isEmpty()) {
            const QString step = steps_.takeFirst();
            const qsizetype equals = step.indexOf(u'=');
            const QString name = step.left(equals);
            const QString value = equals < 0 ? QString() : step.mid(equals + 1);
            std::printf("guest_driver %7.1f ms: %s\n", since_.nsecsElapsed() / 1e6,
                        qPrintable(step));
            std::fflush(stdout);

            if (name == u"mark") {
                Mark(value.toUInt(nullptr, 0));
            } else if (name == u"entry") {
                form_.findChild<QLineEdit *>(QStringLiteral("Text1"))->setText(value);
            } else if (name == u"click") {
                auto *button = form_.findChild<QAbstractButton *>(value);
                if (!button)
                    qFatal("guest_driver: no button %s", qPrintable(value));
                button->click();
            } else if (name == u"say") {
                Say("proof: %s\n", value);
            } else if (name == u"wait") {
                QTimer::singleShot(value.toInt(), Qt::PreciseTimer, this, &Steps::Next);
                return;
            } else if (name == u"wait-end") {
                const auto *ticking = form_.findChild<QTimer *>(QStringLiteral("Timer1"));
                return WaitUntil([ticking] { return !ticking->isActive(); });
            } else if (name == u"wait-message") {
                return WaitUntil([this] { return messagesShown_ > 0; });
            } else if (name == u"wait-path") {
                return WaitUntil([value] { return QFileInfo::exists(value); });
            } else if (name == u"expect-lost") {
                ExpectLost();
            } else if (name == u"wait-turn") {
                WaitTurn(value);
            } else if (name == u"give-turn") {
                GiveTurn(value);
            } else if (name == u"quit") {
                QCoreApplication::exit(0);
                return;
            } else {
                qFatal("guest_driver: unknown step %s", qPrintable(step));
            }
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Marked as it is shown, not when the dismisser next looks, so that
        // the trace dates the program's reaction itself.
        // The window's only widgets made at run time are its message boxes,
        // which it makes once it has ended the run and closed the port.
        if (event->type() == QEvent::ChildAdded && watched == &form_ &&
            static_cast<QChildEvent *>(event)->child()->isWidgetType())
            Mark(kMessageBegun);
        if (event->type() == QEvent::Show && qobject_cast<QMessageBox *>(watched)) {
            Mark(kMessageShown);
            ++messagesShown_;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    template <typename Done> void WaitUntil(Done done)
    {
        QElapsedTimer waited;
        waited.start();
        auto *poll = new QTimer(this);
        poll->setInterval(5);
        connect(poll, &QTimer::timeout, this, [this, poll, waited, done] {
            if (!done() && waited.elapsed() < kGiveUpMs)
                return;
            if (!done())
                Say("guest_driver: gave up waiting (%s)\n", QString());
            poll->deleteLater();
            Next();
        });
        poll->start();
    }

    void ExpectLost()
    {
        const auto *ticking = form_.findChild<QTimer *>(QStringLiteral("Timer1"));
        const auto *lamp = form_.findChild<LampWidget *>(QStringLiteral("Shape1"));
        const qsizetype lines = lastMessage_.split(u'\n').size();
        const bool right = messagesShown_ == 1 && lines == 1 && !ticking->isActive() &&
                           !lamp->openLook() && !ShownBox();
        std::printf("guest_driver: %d message box(es), %lld line(s) in the last; ticking %s; "
                    "lamp %s\n",
                    messagesShown_, static_cast<long long>(lines),
                    ticking->isActive() ? "on" : "off", lamp->openLook() ? "open" : "closed");
        std::fflush(stdout);
        Mark(right ? kLostShownRight : kLostShownWrong);
    }

    // The script keeps both FIFOs open at its end for reading and writing, so
    // neither open blocks and no line is lost between the two.
    static void WaitTurn(const QString &fifo)
    {
        const int fd = ::open(qPrintable(fifo), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            std::perror("guest_driver: wait-turn");
            std::exit(2);
        }
        pollfd ready{fd, POLLIN, 0};
        char byte = 0;
        while (byte != '\n') {
            if (::poll(&ready, 1, kTurnGiveUpMs) != 1 || ::read(fd, &byte, 1) != 1) {
                Say("guest_driver: gave up waiting for the turn (%s)\n", fifo);
                break;
            }
        }
        ::close(fd);
    }

    static void GiveTurn(const QString &fifo)
    {
        const int fd = ::open(qPrintable(fifo), O_WRONLY | O_CLOEXEC);
        if (fd < 0 || ::write(fd, "\n", 1) != 1) {
            std::perror("guest_driver: give-turn");
            std::exit(2);
        }
        ::close(fd);
    }

    // The window's message box, while one waits for OK.
    QMessageBox *ShownBox() const
    {
        auto *box = form_.findChild<QMessageBox *>();
        return box && box->isVisible() ? box : nullptr;
    }

    void DismissMessage()
    {
        QMessageBox *box = ShownBox();
        if (!box)
            return;
        if (!boxSeen_.isValid()) {
            boxSeen_.start();
            Say("guest_driver: message: %s\n", box->text());
        }
        if (boxSeen_.elapsed() < 100)
            return;
        boxSeen_.invalidate();
        // Read at the last moment: a later fault joins the box that is shown.
        lastMessage_ = box->text();
        box->button(QMessageBox::Ok)->click();
    }

    Form1 &form_;
    QStringList steps_;
    QElapsedTimer since_;
    QElapsedTimer boxSeen_;
    QTimer dismisser_;
    int messagesShown_ = 0;
    QString lastMessage_;
};

// The one thing put between the window and the engine main.cpp gives it: a
// pass-through that dates the moment the engine tells the program its
// device has gone, which nothing outside the guest can see.
class NoticingEngine final : public SerialEngine {
public:
    NoticingEngine()
    {
        real_.OnLost([this](const EngineError &error) {
            Mark(kLossNoticed);
            ReportLost(error);
        });
        real_.OnOpened([this] { ReportOpened(); });
    }
    EngineStatus Open(const QString &device, const LineSettings &settings) override
    {
        return real_.Open(device, settings);
    }
    bool IsOpen() const override { return real_.IsOpen(); }
    EngineStatus SetRts(bool on) override { return real_.SetRts(on); }
    EngineStatus SetDtr(bool on) override { return real_.SetDtr(on); }
    EngineStatus Close() override { return real_.Close(); }
    bool DropRtsAt(double reading) override { return real_.DropRtsAt(reading); }
    std::optional<double> RtsDroppedAt() const override { return real_.RtsDroppedAt(); }

private:
    TtyEngine real_;
};

} // namespace

int main(int argc, char *argv[])
{
    AskForAShortSlice();
    QApplication app(argc, argv);
    const QuitOnSignals quitOnSignals({SIGINT, SIGTERM, SIGHUP});

    NoticingEngine engine;
    const SteadyClock clock;
    // COM 1 and COM 2 come from BRENZOLO_COMn, as each proof's guest sets them.
    PortDevices devices;
    Form1 form(engine, clock, devices);
    form.show();

    Steps steps(form, QApplication::arguments().mid(1));
    QTimer::singleShot(0, &steps, &Steps::Next);
    return QApplication::exec();
}
