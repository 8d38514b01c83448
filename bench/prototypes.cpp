// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

#include "prototypes.h"

#include "clock.h"
#include "form1.h"
#include "recording_engine.h"

#include <QSocketNotifier>

// Drives the program's timing from one of three kinds of tick, and passes the window's reads and
// writes on to the form. Both tick sources are connected to OnTick, but SetTicking starts only the
// one that how_ picks. RunClock stands between the timing and the real clock, so a sleep asked of
// it becomes nothing, a switch to a 0 ms timer, or the real sleep.
ProtoRun::ProtoRun(ProtoTick how, Form1 &form, SerialEngine &engine, const Clock &clock)
    : how_(how), form_(form), clock_(*this, clock), control_(engine, NoDevices()),
      line_(control_, *this, NoDevices()), timing_(*this, line_, clock_)
{
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { OnTick(); });
    QObject::connect(&ticker_, &TimerFdTicker::timeout, &ticker_, [this] { OnTick(); });
}

QObject *ProtoRun::tickCarrier()
{
    // The timerfd's ticks arrive as socket events at a notifier among the ticker's child objects;
    // the result is null if it has none.
    if (how_ == ProtoTick::TimerFd)
        return ticker_.findChild<QSocketNotifier *>();
    return &timer_;
}

QEvent::Type ProtoRun::tickEvent() const
{
    return how_ == ProtoTick::TimerFd ? QEvent::SockAct : QEvent::Timer;
}

QString ProtoRun::EntryText() const
{
    return form_.EntryText();
}

void ProtoRun::ShowElapsed(const QString &text)
{
    form_.ShowElapsed(text);
}

void ProtoRun::ShowMessage(const QString &text)
{
    form_.ShowMessage(text);
}

void ProtoRun::Beep()
{
    form_.Beep();
}

void ProtoRun::SetTicking(bool on)
{
    if (how_ == ProtoTick::TimerFd) {
        on ? ticker_.start() : ticker_.stop();
        return;
    }
    // A FastLastMillisecond run ends with the interval at 0, so it goes back to 1 ms before the
    // next start.
    timer_.setInterval(1);
    on ? timer_.start() : timer_.stop();
}

void ProtoRun::ShowPortOpen(bool open)
{
    form_.ShowPortOpen(open);
}

void ProtoRun::OnTick()
{
    timing_.Tick();
    if (afterTick)
        afterTick();
}

void ProtoRun::RunClock::SleepUntil(double reading) const
{
    switch (run_.how_) {
    case ProtoTick::Plain:
        return;
    case ProtoTick::FastLastMillisecond:
        // setInterval restarts a running timer: only on a change.
        if (run_.timer_.interval() != 0)
            run_.timer_.setInterval(0);
        return;
    case ProtoTick::TimerFd:
        clock_.SleepUntil(reading);
        return;
    }
}
