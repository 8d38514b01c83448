// Prototypes of a change to the tick, run with the program's own parts: its
// TimingControl, ControlLine and SerialControl, over the real window's widgets
// (Form1's WindowOps and Lamp are public). Only where the tick comes from
// differs from the window as built, so that each prototype's figures compare
// with the program's, measured in the same run. None of them takes the run's
// request for a fast tick in its last millisecond (SetTickingFast): each is
// an alternative to it.
//
//   Plain: the window's 1 ms Qt::PreciseTimer and nothing else, as the window
//     was before it ticked fast in the last millisecond.
//   TimerFd: every tick from a 1 ms timerfd (timerfd_ticker.h) in place of the
//     window's QTimer.
//   SleepLastMillisecond: the 1 ms Qt::PreciseTimer, and at the tick that
//     finds less than a millisecond left, a sleep on CLOCK_MONOTONIC until the
//     target, in the tick, before the run's own handling of it.
#pragma once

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

enum class ProtoTick { Plain, TimerFd, SleepLastMillisecond };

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
    void SetTickingFast(bool) override {}
    void ShowPortOpen(bool open) override;

private:
    void OnTick();
    void SleepOutLastMillisecond();

    ProtoTick how_;
    Form1 &form_;
    const Clock &clock_;
    TimerFdTicker ticker_;
    QTimer timer_;
    SerialControl control_;
    ControlLine line_;
    TimingControl timing_;
};
