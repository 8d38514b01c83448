// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

#include "fake_engine.h"

#include <cmath>

namespace {
QString OnOff(bool on)
{
    return on ? QStringLiteral("on") : QStringLiteral("off");
}
} // namespace

EngineStatus FakeEngine::Open(const QString &path, const LineSettings &format)
{
    log_.Add(QStringLiteral("open %1 %2").arg(path, LineSettingsText(format)));
    if (open)
        return EngineError{FaultCause::InUse, QStringLiteral("already open")};
    if (openFailures.contains(path))
        return openFailures.value(path);
    open = true;
    device = path;
    settings = format;
    // As a real tty does: the kernel raises both lines when the device opens,
    // and the rest of the open's work comes after.
    rts = dtr = true;
    ReportOpened();
    if (afterRaise)
        afterRaise();
    return std::nullopt;
}

EngineStatus FakeEngine::SetRts(bool on)
{
    dropAt.reset();
    droppedAt.reset();
    return Drive(QStringLiteral("rts"), rts, rtsFailure, on);
}

EngineStatus FakeEngine::SetDtr(bool on)
{
    return Drive(QStringLiteral("dtr"), dtr, dtrFailure, on);
}

EngineStatus FakeEngine::Drive(const QString &name, bool &level, const EngineStatus &failure,
                               bool on)
{
    log_.Add(name + u' ' + OnOff(on));
    if (!open)
        return EngineError{FaultCause::Other, QStringLiteral("not open")};
    if (lost_)
        return lost_;
    if (failure)
        return failure;
    level = on;
    return std::nullopt;
}

EngineStatus FakeEngine::Close()
{
    log_.Add(QStringLiteral("close"));
    dropAt.reset();
    droppedAt.reset();
    // A real close ends with the device released whatever the OS said, and with
    // HUPCL set the kernel drops the lines on the last close.
    open = false;
    rts = dtr = false;
    lost_.reset();
    return closeFailure;
}

bool FakeEngine::DropRtsAt(double reading)
{
    if (!std::isfinite(reading))
        dropAt.reset();
    if (!dropsRts || !open || droppedAt || !std::isfinite(reading))
        return false;
    log_.Add(QStringLiteral("rts drop armed"));
    dropAt = reading;
    return true;
}

void FakeEngine::DropReached(double now)
{
    if (!dropAt || *dropAt > now)
        return;
    dropAt.reset();
    log_.Add(QStringLiteral("rts dropped"));
    if (lost_ || dropFailure)
        return;
    rts = false;
    droppedAt = now;
}

void FakeEngine::Lose(const QString &reason)
{
    log_.Add(QStringLiteral("lost"));
    lost_ = EngineError{FaultCause::DeviceLost, reason};
    // As the kernel does as the adapter goes: the device file goes with it.
    lostDevice_ = device;
    openFailures.insert(
        device, EngineError{FaultCause::NoDevice, QStringLiteral("No such file or directory")});
    ReportLost({FaultCause::DeviceLost, reason});
}

void FakeEngine::PlugBack()
{
    log_.Add(QStringLiteral("plugged back"));
    openFailures.remove(lostDevice_);
}
