// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

// The narrow seam between the serial control and an operating-system port. The
// control decides what the lines must do; an engine only carries it out and
// reports, in EngineError terms, what the OS said.
#pragma once

#include "line_fault.h"
#include "line_settings.h"

#include <QString>
#include <functional>
#include <optional>

class SerialEngine {
public:
    virtual ~SerialEngine() = default;

    // Opens the device at the given format with no flow control, and arranges
    // that the kernel drops the modem lines if the process dies with the port
    // open (HUPCL). On failure the engine is left closed.
    virtual EngineStatus Open(const QString &device, const LineSettings &settings) = 0;
    virtual bool IsOpen() const = 0;
    virtual EngineStatus SetRts(bool on) = 0;
    virtual EngineStatus SetDtr(bool on) = 0;
    // Always leaves the engine closed, even when the OS reports an error.
    virtual EngineStatus Close() = 0;

    // Drops RTS by itself the moment the run's clock (CLOCK_BOOTTIME) reads
    // `reading`, whatever the caller is busy with then; arming again moves
    // the moment, SetRts and Close call it off. True if it will; false once
    // it has dropped RTS (the run is over), or where it cannot, which
    // leaves the drop to the caller's own SetRts(false).
    virtual bool DropRtsAt(double /*reading*/) { return false; }
    // When the engine dropped RTS by itself, since RTS was last set or the
    // port closed.
    virtual std::optional<double> RtsDroppedAt() const { return std::nullopt; }

    // Called from the event loop when the open device goes away by itself (a
    // USB adapter pulled out), never from inside one of the calls above, which
    // report their own failures.
    void OnLost(std::function<void(const EngineError &)> handler) { lost_ = std::move(handler); }
    // Called from inside Open, the moment the device is open and before the
    // rest of Open's work: the kernel raises RTS and DTR as it opens a tty, so
    // this is when the line rose.
    void OnOpened(std::function<void()> handler) { opened_ = std::move(handler); }

protected:
    void ReportLost(const EngineError &error)
    {
        if (lost_)
            lost_(error);
    }
    void ReportOpened()
    {
        if (opened_)
            opened_();
    }

private:
    std::function<void(const EngineError &)> lost_;
    std::function<void()> opened_;
};
