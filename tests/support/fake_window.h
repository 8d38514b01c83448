// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

// A window with no widgets: the box is a string the test writes, and every
// operation is recorded in the log ("message …", "beep", "time up", "ticking on",
// "elapsed 3", "lamp open"), but for the aim of the next tick, which is kept
// in nextTick.
#pragma once

#include "clock.h"
#include "event_log.h"
#include "lamp.h"
#include "window_ops.h"

#include <functional>
#include <limits>
#include <utility>

class FakeWindow final : public WindowOps, public Lamp {
public:
    explicit FakeWindow(EventLog &log) : log_(log) {}

    QString EntryText() const override { return entry; }
    void ShowElapsed(const QString &text) override;
    void ShowMessage(const QString &text) override;
    void Beep() override;
    void NoteTimeUp(const QString &onSeconds) override;
    void SetTicking(bool on) override;
    void TickAt(double reading) override;
    void ShowPortOpen(bool open) override;

    QString entry;
    QString elapsed = QStringLiteral("0");
    // When given a clock, each text shown is kept with the reading it was
    // shown at, in shown.
    const Clock *clock = nullptr;
    QList<std::pair<double, QString>> shown;
    bool ticking = false;
    // The reading the next tick is aimed at: -inf at ticking on, as the first
    // tick comes at once; NaN once ticking is off.
    double nextTick = std::numeric_limits<double>::quiet_NaN();
    bool lampOpen = false;
    QStringList messages;
    int beeps = 0;
    int timeUps = 0;
    QString timeUpSeconds; // as the last NoteTimeUp told them
    // Runs while a message is "on screen", as the event loop would.
    std::function<void()> whileMessageShown;

private:
    EventLog &log_;
};
