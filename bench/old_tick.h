// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

// The window's run as it was before Timer1 was aimed: the program's own
// TimingControl, ControlLine and SerialControl over the real window's widgets
// (Form1's WindowOps and Lamp are public), ticked by a 1 ms Qt::PreciseTimer
// that ignores every aim, with the program's sleep through the last
// millisecond. It is the one earlier tick the bench keeps, as the baseline the
// aimed tick's end under load and its display are held to.
#pragma once

#include "control_line.h"
#include "lamp.h"
#include "serial_control.h"
#include "timing_control.h"
#include "window_ops.h"

#include <QTimer>
#include <functional>

class Clock;
class Form1;
class SerialEngine;

class OldTickRun final : public WindowOps, public Lamp {
public:
    OldTickRun(Form1 &form, SerialEngine &engine, const Clock &clock);

    void Start() { timing_.StartRequest(); }
    void Stop() { timing_.Stop(); }

    // Called after the program's handling of each tick.
    std::function<void()> afterTick;

    QString EntryText() const override;
    void ShowElapsed(const QString &text) override;
    void ShowMessage(const QString &text) override;
    void Beep() override;
    void SetTicking(bool on) override;
    void TickAt(double) override {}
    void ShowPortOpen(bool open) override;

private:
    Form1 &form_;
    QTimer timer_;
    SerialControl control_;
    ControlLine line_;
    TimingControl timing_;
};
