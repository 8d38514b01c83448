// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
//
// SwitchRun: brenzolo-switch's counterpart of the window. It carries the tick
// timer and the serial control, gives the run the window operations and the
// lamp on a terminal, and turns the command's start, its ticks and its signals
// into calls of the very same run the window makes. What it adds is how the
// run is shown (a status line, the outcome line) and how its end is told (the
// exit status).
#pragma once

#include "control_line.h"
#include "lamp.h"
#include "serial_control.h"
#include "timing_control.h"
#include "window_ops.h"

#include <QTimer>
#include <functional>
#include <optional>

class Clock;
class PortDevices;
class SerialEngine;
class Terminal;
struct SwitchOptions;

class SwitchRun final : public WindowOps, public Lamp {
public:
    // devices, options and terminal must outlive the run.
    SwitchRun(SerialEngine &engine, const Clock &clock, PortDevices &devices,
              const SwitchOptions &options, Terminal &terminal);

    // START with the command's seconds: the exit status when the run ends at
    // once (the seconds refused, the port not opened), nothing while it goes
    // on, on the event loop.
    std::optional<int> Start();
    // A signal: the run ends at once, as STOP ends it.
    void Interrupt(int signalNumber);
    // Called on the event loop once the run has ended, with the exit status.
    void OnEnded(std::function<void(int status)> handler) { ended_ = std::move(handler); }

    QString EntryText() const override;
    void ShowElapsed(const QString &text) override;
    void ShowMessage(const QString &text) override;
    void NoteDeviceLost() override { lost_ = true; }
    void Beep() override;
    void NoteTimeUp(const QString &onSeconds) override { onSeconds_ = onSeconds; }
    void SetTicking(bool on) override;
    void TickAt(double reading) override;
    void ShowPortOpen(bool open) override;

private:
    void Finish();
    QString StatusLine() const;

    const Clock &clock_;
    const SwitchOptions &options_;
    Terminal &terminal_;
    QTimer ticks_;
    SerialControl control_;
    ControlLine line_;
    TimingControl timing_;
    std::function<void(int)> ended_;

    QString port_; // "COM 1 (/dev/ttyUSB0)", or the device named outright
    QString elapsed_ = QStringLiteral("0");
    bool elapsedShown_ = false;
    bool running_ = false;
    bool ending_ = false;
    bool portOpen_ = false;
    bool lost_ = false;
    int signal_ = 0;
    QString onSeconds_;            // as the run's end told them
    double onWhenSignalled_ = 0.0; // seconds RTS had been on when the signal came
    int messagesWhileRunning_ = 0;
};
