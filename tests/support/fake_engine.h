// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

// A serial engine with no device behind it: it keeps the levels the lines would
// have, records every call in the log ("open DEV FORMAT", "rts on", "dtr off",
// "close") and fails on request.
#pragma once

#include "event_log.h"
#include "serial_engine.h"

#include <QMap>
#include <functional>

class FakeEngine final : public SerialEngine {
public:
    explicit FakeEngine(EventLog &log) : log_(log) {}

    EngineStatus Open(const QString &device, const LineSettings &settings) override;
    bool IsOpen() const override { return open; }
    EngineStatus SetRts(bool on) override;
    EngineStatus SetDtr(bool on) override;
    EngineStatus Close() override;
    // Armed only where dropsRts is set, as a TtyEngine's thread is; the
    // test, or RunRig, says when the moment came (DropReached).
    bool DropRtsAt(double reading) override;
    std::optional<double> RtsDroppedAt() const override { return droppedAt; }

    // The device goes away, as a pulled-out adapter does: the lines of the
    // open port no longer answer, the engine says so from the event loop, and
    // the device file is gone until PlugBack.
    void Lose(const QString &reason);
    // The engine's thread comes to its moment at the reading `now`: RTS
    // goes off by itself ("rts dropped") if it was armed for no later.
    void DropReached(double now);

    // The adapter comes back at the same path (its by-id link): a new open
    // finds it and drives its lines again.
    void PlugBack();

    // Line levels as a circuit on the port would see them.
    bool open = false;
    bool rts = false;
    bool dtr = false;
    QString device;
    LineSettings settings;

    // Failures to give, by device for Open, for every call otherwise.
    QMap<QString, EngineError> openFailures;
    EngineStatus rtsFailure;
    EngineStatus dtrFailure;
    EngineStatus closeFailure;
    // Whether the engine drops RTS by itself at an armed moment, and that
    // moment; when it did; a failure its drop meets (the device's, as the
    // lines answer whoever drives them).
    bool dropsRts = true;
    std::optional<double> dropAt;
    std::optional<double> droppedAt;
    EngineStatus dropFailure;
    // The open's work after the kernel raised the lines (a format written
    // over USB), as a test times it.
    std::function<void()> afterRaise;

private:
    EngineStatus Drive(const QString &name, bool &level, const EngineStatus &failure, bool on);

    EventLog &log_;
    // What the lines of the descriptor open at the loss answer until closed.
    EngineStatus lost_;
    QString lostDevice_;
};
