// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
#include "switch_run.h"

#include "box_value.h"
#include "clock.h"
#include "elapsed_text.h"
#include "port_devices.h"
#include "switch_options.h"
#include "terminal.h"

#include <QCoreApplication>
#include <QLocale>
#include <algorithm>
#include <cmath>
#include <csignal>

namespace {

// Drives one timed run from Start to its exit status. Start hands the request to timing_, which
// calls back into this object to show progress, to ask for the next tick and to report trouble;
// the ticks_ timer leads back to timing_. The end is noticed in SetTicking(false), which queues
// Finish, and Finish picks the status from what the other calls noted on the way.
constexpr int kBarWidth = 20;

QString SignalName(int number)
{
    switch (number) {
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        return QStringLiteral("il segnale %1").arg(number);
    }
}

// Rounded down, so the bar fills only when done reaches whole: 5 of 30 gives floor(3.33), 3 marks
// and 17 dots. The clamp keeps both lengths from going negative, and a whole of zero or less gives
// an empty bar instead of a division by zero.
QString Bar(double done, double whole)
{
    const double part = whole > 0.0 ? std::clamp(done / whole, 0.0, 1.0) : 0.0;
    const auto filled = static_cast<qsizetype>(std::floor(part * kBarWidth));
    return u'[' + QString(filled, u'#') + QString(kBarWidth - filled, u'.') + u']';
}

} // namespace

SwitchRun::SwitchRun(SerialEngine &engine, const Clock &clock, PortDevices &devices,
                     const SwitchOptions &options, Terminal &terminal)
    : clock_(clock), options_(options), terminal_(terminal), control_(engine, devices),
      line_(control_, *this, devices), timing_(*this, line_, clock)
{
    // Aimed as the window's Timer1 is, and for the same reason (Form1).
    ticks_.setTimerType(Qt::PreciseTimer);
    ticks_.setSingleShot(true);
    QObject::connect(&ticks_, &QTimer::timeout, [this] { timing_.Tick(); });
    line_.OnPortLost([this](const LineFault &fault) { timing_.PortLost(fault); });
}

std::optional<int> SwitchRun::Start()
{
    control_.SetCommPort(options_.port);
    control_.SetSettings(options_.settings);
    switch (timing_.StartRequest()) {
    case TimingControl::Start::Refused:
        return kRefused;
    case TimingControl::Start::LineFault:
        return kLineFault;
    case TimingControl::Start::Running:
        break;
    }
    // The device the run opened, not what the settings say by now.
    port_ = PortText(options_.port, control_.InUse());
    // Set only after StartRequest: a message or a SetTicking(false) during a failed start is not
    // counted and queues no Finish, as Start returns that status itself.
    running_ = true;
    return std::nullopt;
}

void SwitchRun::Interrupt(int signalNumber)
{
    // A run already at its end has done what was asked of it.
    if (!running_ || ending_)
        return;
    // Signal and time are noted before Stop, so that Finish finds them and the time spent stopping
    // is not counted.
    signal_ = signalNumber;
    onWhenSignalled_ = clock_.Now() - timing_.tempo1();
    timing_.Stop();
}

QString SwitchRun::EntryText() const
{
    return options_.seconds;
}

void SwitchRun::ShowElapsed(const QString &text)
{
    // A tick that came early, or after an edit, shows the same second again.
    if (text == elapsed_ && elapsedShown_)
        return;
    elapsed_ = text;
    // elapsed_ begins as "0", so without this flag a first "0" would pass for a repeat and not be
    // shown.
    elapsedShown_ = true;
    if (!options_.quiet && portOpen_)
        terminal_.ShowStatus(StatusLine());
}

QString SwitchRun::StatusLine() const
{
    const double asked = BoxValue(options_.seconds);
    return QStringLiteral("%1: %2 s di %3 %4")
        .arg(port_, elapsed_, BoxNumber(options_.seconds), Bar(elapsed_.toDouble(), asked));
}

void SwitchRun::ShowMessage(const QString &text)
{
    if (running_)
        ++messagesWhileRunning_;
    terminal_.WriteLine(QStringLiteral("%1: %2").arg(QCoreApplication::applicationName(), text));
}

void SwitchRun::Beep()
{
    if (!options_.quiet)
        terminal_.Bell();
}

void SwitchRun::SetTicking(bool on)
{
    if (on) {
        // Zero puts the first tick on the next pass of the event loop. The timer is single-shot,
        // so each later tick needs a TickAt.
        ticks_.start(0);
        return;
    }
    ticks_.stop();
    // The run stops ticking before it closes the port and reports: the end is
    // told once it has done both.
    if (running_ && !ending_) {
        ending_ = true;
        // With ticks_ as its context, the queued call is dropped if the run is destroyed first.
        QTimer::singleShot(0, &ticks_, [this] { Finish(); });
    }
}

void SwitchRun::TickAt(double reading)
{
    ticks_.start(MillisecondsUntil(clock_, reading));
}

void SwitchRun::ShowPortOpen(bool open)
{
    portOpen_ = open;
    if (!open)
        terminal_.ClearStatus();
}

void SwitchRun::Finish()
{
    int status = kRunEnded;
    // The order decides when several things happened: a signal outranks a lost device, and that a
    // message. SIGTERM gives 128 + 15 = 143, and its line is written even with --quiet.
    if (signal_) {
        status = kSignalled + signal_;
        terminal_.WriteLine(QStringLiteral("%1: %2: fermato da %3 dopo %4 s di %5; RTS e DTR "
                                           "spenti, porta chiusa.")
                                .arg(QCoreApplication::applicationName(), port_,
                                     SignalName(signal_), TenthsText(onWhenSignalled_),
                                     BoxNumber(options_.seconds)));
    } else if (lost_) {
        status = kDeviceLost;
    } else if (messagesWhileRunning_ > 0) {
        status = kLineFault;
    } else if (!options_.quiet) {
        terminal_.WriteLine(QStringLiteral("%1: %2: RTS acceso per %3 s e poi spento.")
                                .arg(QCoreApplication::applicationName(), port_, onSeconds_));
    }
    if (ended_)
        ended_(status);
}
