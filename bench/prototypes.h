// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

// Prototypes of a change to the tick, and the ticks of earlier versions, run
// with the program's own parts: its TimingControl, ControlLine and
// SerialControl, over the real window's widgets (Form1's WindowOps and Lamp are
// public). Only where the tick comes from, and what the run's sleep through its
// last millisecond does, differ from the window as built, so that each one's
// figures compare with the program's, measured in the same run.
//
//   Plain: the window's 1 ms Qt::PreciseTimer and no sleep, as the window was
//     before 9613c79: the run ends at the first tick at or after its target.
//   FastLastMillisecond: the 1 ms Qt::PreciseTimer, turned to 0 ms (a tick at
//     every turn of the event loop) where the program as built sleeps, as the
//     window was from 9613c79.
//   TimerFd: every tick from a 1 ms timerfd (timerfd_ticker.h) in place of the
//     window's QTimer, with the program's sleep.
#pragma once

#include "clock.h"
#include "control_line.h"
#include "lamp.h"
#include "serial_control.h"
#include "timerfd_ticker.h"
#include "timing_control.h"
#include "window_ops.h"

#include <QEvent>
#include <QTimer>
#include <functional>

class Clock;
class Form1;
class SerialEngine;

enum class ProtoTick { Plain, FastLastMillisecond, TimerFd };

class ProtoRun final : public WindowOps, public Lamp {
public:
    ProtoRun(ProtoTick how, Form1 &form, SerialEngine &engine, const Clock &clock);

    void Start() { timing_.StartRequest(); }
    void Stop() { timing_.Stop(); }

    // The object and event that carry a tick, for timing one tick's handling.
    QObject *tickCarrier();
    QEvent::Type tickEvent() const;
    // Called after the program's handling of each tick.
    std::function<void()> afterTick;

    QString EntryText() const override;
    void ShowElapsed(const QString &text) override;
    void ShowMessage(const QString &text) override;
    void Beep() override;
    void SetTicking(bool on) override;
    void ShowPortOpen(bool open) override;

private:
    // The program's clock, but for the sleep of a run's last millisecond.
    class RunClock final : public Clock {
    public:
        RunClock(ProtoRun &run, const Clock &clock) : run_(run), clock_(clock) {}
        double Now() const override { return clock_.Now(); }
        void SleepUntil(double reading) const override;

    private:
        ProtoRun &run_;
        const Clock &clock_;
    };

    void OnTick();

    ProtoTick how_;
    Form1 &form_;
    RunClock clock_;
    TimerFdTicker ticker_;
    QTimer timer_;
    SerialControl control_;
    ControlLine line_;
    TimingControl timing_;
};
