// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

// The program's own line and timing logic over fakes: a recording engine in
// place of the port, a recording window, a clock the test moves.
#pragma once

#include "control_line.h"
#include "event_log.h"
#include "fake_clock.h"
#include "fake_engine.h"
#include "fake_window.h"
#include "memory_choices.h"
#include "port_devices.h"
#include "serial_catalogue.h"
#include "serial_control.h"
#include "timing_control.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

inline std::optional<QString> FakeDevices(const QString &name)
{
    if (name == u"BRENZOLO_COM1")
        return QStringLiteral("/dev/fake1");
    if (name == u"BRENZOLO_COM2")
        return QStringLiteral("/dev/fake2");
    return std::nullopt;
}

// No device is the system's console: the tests' bindings do not depend on how
// this machine's console is set up.
inline QList<quint64> NoConsoles()
{
    return {};
}

// No device is of another kind than a terminal: the tests' bindings do not
// depend on what this machine's /dev/ttyS0 is (a new root covers it with
// /dev/null).
inline bool NoOtherDevices(const QString &)
{
    return false;
}

// The ports' bindings over fakes: the environment a test gives, saved choices
// in memory, and a catalogue that lists what the test puts in found (with no
// by-id folder: a test of stable names makes a catalogue of its own).
struct FakeDevicesRig {
    explicit FakeDevicesRig(EnvironmentLookup environment = FakeDevices,
                            QMap<int, QString> options = {})
        : devices(std::move(environment), std::move(options), &choices, &catalogue)
    {
        devices.SetConsoles(NoConsoles);
        devices.SetOtherDevices(NoOtherDevices);
    }

    QList<SerialDeviceInfo> found;
    MemoryPortChoices choices;
    SerialCatalogue catalogue{[this] { return found; }, QStringLiteral("/nonexistent/by-id")};
    PortDevices devices;
};

struct LineRig : FakeDevicesRig {
    using FakeDevicesRig::FakeDevicesRig;

    EventLog log;
    FakeEngine engine{log};
    FakeWindow window{log};
    SerialControl control{engine, devices};
    ControlLine line{control, window, devices};
};

struct RunRig : LineRig {
    using LineRig::LineRig;

    FakeClock clock;
    TimingControl timing{window, line, clock};
    // How long after the reading it was aimed at Timer1 comes in
    // TickAsAimed, as Qt's rounding to whole milliseconds makes it.
    double late = 0.0;

    RunRig() { window.clock = &clock; }

    // Ticks every step seconds while the window's timer would be on, up to
    // limit seconds from now; returns the clock when ticking stopped.
    double TickUntilStopped(double step, double limit)
    {
        const double end = clock.now + limit;
        while (window.ticking && clock.now < end) {
            clock.Advance(step);
            engine.DropReached(clock.now);
            timing.Tick();
        }
        return clock.now;
    }

    // Ticks as the window's Timer1 does, each tick when the clock reaches the
    // reading the run aimed it at (late after it), until ticking stops or limit seconds from
    // now. between runs once, at the reading `at`, if no tick is aimed before
    // it. An engine armed to drop RTS drops it as the clock reaches its
    // moment, before any tick aimed there. Returns the readings at which the
    // ticks came; a run that keeps aiming at the reading it is at stops at
    // kMostTicks.
    QList<double> TickAsAimed(double limit, double at = NAN, std::function<void()> between = {})
    {
        QList<double> ticks;
        const double end = clock.now + limit;
        constexpr qsizetype kMostTicks = 10'000;
        while (window.ticking && clock.now < end && ticks.size() < kMostTicks) {
            const double next = std::max(clock.now, window.nextTick + late);
            if (between && at < next) {
                clock.now = std::max(clock.now, at);
                std::exchange(between, {})();
                continue;
            }
            if (engine.dropAt && *engine.dropAt <= next) {
                clock.now = std::max(clock.now, *engine.dropAt);
                engine.DropReached(clock.now);
                continue;
            }
            clock.now = next;
            ticks.append(next);
            timing.Tick();
        }
        return ticks;
    }
};
