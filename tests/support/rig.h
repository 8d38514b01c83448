// The program's own line and timing logic over fakes: a recording engine in
// place of the port, a recording window, a clock the test moves.
#pragma once

#include "control_line.h"
#include "event_log.h"
#include "fake_clock.h"
#include "fake_engine.h"
#include "fake_window.h"
#include "serial_control.h"
#include "timing_control.h"

inline QString FakeDevices(const QString &name)
{
    if (name == u"BRENZOLO_COM1")
        return QStringLiteral("/dev/fake1");
    if (name == u"BRENZOLO_COM2")
        return QStringLiteral("/dev/fake2");
    return {};
}

struct LineRig {
    EventLog log;
    FakeEngine engine{log};
    FakeWindow window{log};
    SerialControl control{engine, FakeDevices};
    ControlLine line{control, window};
};

struct RunRig : LineRig {
    FakeClock clock;
    TimingControl timing{window, line, clock};

    // Ticks every step seconds while the window's timer would be on, up to
    // limit seconds from now; returns the clock when ticking stopped.
    double TickUntilStopped(double step, double limit)
    {
        const double end = clock.now + limit;
        while (window.ticking && clock.now < end) {
            clock.Advance(step);
            timing.Tick();
        }
        return clock.now;
    }
};
