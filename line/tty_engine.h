// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

// The engine over a real tty device, on its descriptor: the open, the lock,
// one write of its format, the modem lines, the watch for a device that goes
// away, and the close, each touched here and nowhere else.
#pragma once

#include "serial_engine.h"
#include "timed_drop.h"

#include <memory>

class QLockFile;
class QSocketNotifier;

class TtyEngine final : public SerialEngine {
public:
    TtyEngine();
    ~TtyEngine() override;
    TtyEngine(const TtyEngine &) = delete;
    TtyEngine &operator=(const TtyEngine &) = delete;

    // Opening an engine that is already open closes the old port first.
    EngineStatus Open(const QString &device, const LineSettings &settings) override;
    bool IsOpen() const override;
    EngineStatus SetRts(bool on) override;
    EngineStatus SetDtr(bool on) override;
    EngineStatus Close() override;
    bool DropRtsAt(double reading) override;
    std::optional<double> RtsDroppedAt() const override;
    // The thread that drops RTS at its moment, started now if it was not,
    // for a priority asked for it; 0 where it cannot be started.
    pid_t DropThread() { return drop_.Thread(); }

private:
    static const int kRts;
    // line: TIOCM_RTS or TIOCM_DTR.
    EngineStatus DriveLine(int line, bool on);
    // Closes the descriptor and lets go of the lock; 0, or close's errno.
    int Release();
    void Watch();

    int fd_ = -1;
    std::unique_ptr<QLockFile> lock_;
    std::unique_ptr<QSocketNotifier> watch_;
    // The loss of the device now open has been told.
    bool lostTold_ = false;
    // Last, so that its thread is gone before the descriptor is. Every call
    // that opens, closes or sets RTS disarms it first, so its drop never
    // meets a descriptor that is changing.
    TimedDrop drop_{[this] { return !DriveLine(kRts, false); }};
};
