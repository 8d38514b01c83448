// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

// A serial engine with no device behind it that stamps every change of a line
// the moment the control asks for it, the way the circuit on RTS would see it.
// The stamp is taken before anything else in the call: a real engine's ioctl
// comes after the same point, so what the bench measures is the program's
// share of the delay, not the driver's.
#pragma once

#include "port_devices.h"
#include "serial_engine.h"
#include "stamp.h"
#include "timed_drop.h"

#include <atomic>
#include <cstdint>
#include <functional>

// The ports of the bench's runs: never a real device. The recording engine
// opens nothing, and the paths make sure that nothing else would either.
inline std::optional<QString> NoDeviceNames(const QString &name)
{
    if (name == u"BRENZOLO_COM1")
        return QStringLiteral("/nonexistent/brenzolo-bench-com1");
    if (name == u"BRENZOLO_COM2")
        return QStringLiteral("/nonexistent/brenzolo-bench-com2");
    return std::nullopt;
}

inline PortDevices &NoDevices()
{
    static PortDevices devices(NoDeviceNames);
    return devices;
}

class RecordingEngine final : public SerialEngine {
public:
    enum class Line { Rts, Dtr };

    EngineStatus Open(const QString &device, const LineSettings &settings) override;
    bool IsOpen() const override { return open_; }
    EngineStatus SetRts(bool on) override;
    EngineStatus SetDtr(bool on) override;
    EngineStatus Close() override;
    // As a TtyEngine drops RTS at its moment, on a thread of its own: the
    // drop is stamped there, and told through onChange from the next call
    // that sets RTS or closes, on the program's own thread.
    bool DropRtsAt(double reading) override { return open_ && drop_.Arm(reading); }
    std::optional<double> RtsDroppedAt() const override { return drop_.RanAt(); }
    // As TtyEngine's: the thread, for a priority given it.
    pid_t DropThread() { return drop_.Thread(); }

    bool rts() const { return rts_; }
    // The last time RTS went up: after START, the run's "RTS on".
    std::int64_t rtsOnNs() const { return rtsOn_; }

    // Called on every change of level, after it is stamped; it runs inside the
    // program's own call, so it must only note and post.
    std::function<void(Line line, bool on, std::int64_t at)> onChange;

private:
    void Level(Line line, bool &level, bool on, std::int64_t at);
    // Calls the drop off; the stamp of the drop it made, or `at`.
    std::int64_t DroppedOr(std::int64_t at);

    bool open_ = false;
    bool rts_ = false;
    bool dtr_ = false;
    std::int64_t rtsOn_ = 0;
    std::atomic<std::int64_t> droppedNs_{0};
    // Last, so that its thread is gone before the rest.
    TimedDrop drop_{[this] {
        droppedNs_ = NowNs();
        return true;
    }};
};
