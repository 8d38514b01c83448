// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

#include "fake_window.h"

void FakeWindow::ShowElapsed(const QString &text)
{
    elapsed = text;
    // Without a clock the text still reaches elapsed and the log, but nothing is added to shown.
    if (clock)
        shown.append({clock->Now(), text});
    log_.Add(QStringLiteral("elapsed ") + text);
}

void FakeWindow::ShowMessage(const QString &text)
{
    messages.append(text);
    log_.Add(QStringLiteral("message ") + text);
    // The callback runs inside this call, after the message is recorded, so whatever it logs comes
    // later in the log than the message it answers.
    if (whileMessageShown)
        whileMessageShown();
}

void FakeWindow::Beep()
{
    ++beeps;
    log_.Add(QStringLiteral("beep"));
}

void FakeWindow::NoteTimeUp(const QString &onSeconds)
{
    ++timeUps;
    timeUpSeconds = onSeconds;
    log_.Add(QStringLiteral("time up"));
}

void FakeWindow::SetTicking(bool on)
{
    ticking = on;
    // NaN compares false with every reading, so a test asking whether the tick is due gets no once
    // ticking is off.
    nextTick =
        on ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
    log_.Add(on ? QStringLiteral("ticking on") : QStringLiteral("ticking off"));
}

void FakeWindow::TickAt(double reading)
{
    nextTick = reading;
}

void FakeWindow::ShowPortOpen(bool open)
{
    lampOpen = open;
    log_.Add(open ? QStringLiteral("lamp open") : QStringLiteral("lamp closed"));
}
