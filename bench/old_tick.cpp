// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

#include "old_tick.h"

#include "form1.h"
#include "recording_engine.h"

// Runs the program's timing over a real form: what the timing reads and shows passes straight
// through to that form, and a 1 ms precise timer becomes calls of Tick. SetTicking starts and
// stops that timer.
OldTickRun::OldTickRun(Form1 &form, SerialEngine &engine, const Clock &clock)
    : form_(form), control_(engine, NoDevices()), line_(control_, *this, NoDevices()),
      timing_(*this, line_, clock)
{
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
        timing_.Tick();
        // An empty std::function throws when called, so a run without a hook skips it.
        if (afterTick)
            afterTick();
    });
}

QString OldTickRun::EntryText() const
{
    return form_.EntryText();
}

void OldTickRun::ShowElapsed(const QString &text)
{
    form_.ShowElapsed(text);
}

void OldTickRun::ShowMessage(const QString &text)
{
    form_.ShowMessage(text);
}

void OldTickRun::Beep()
{
    form_.Beep();
}

void OldTickRun::SetTicking(bool on)
{
    on ? timer_.start() : timer_.stop();
}

void OldTickRun::ShowPortOpen(bool open)
{
    form_.ShowPortOpen(open);
}
