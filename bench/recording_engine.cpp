// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

#include "recording_engine.h"

#include "stamp.h"

// Keeps RTS and DTR as two flags and tells each change, with its time stamp, through onChange.
// SetRts and Close first call off an armed drop; if it has already run, RTS takes the drop's own
// stamp in place of the call's. All changes go through Level.
EngineStatus RecordingEngine::Open(const QString &, const LineSettings &)
{
    const std::int64_t at = NowNs();
    if (open_)
        return EngineError{FaultCause::InUse, QStringLiteral("already open")};
    open_ = true;
    // As a real tty does: the kernel raises both lines when the device opens.
    Level(Line::Rts, rts_, true, at);
    Level(Line::Dtr, dtr_, true, at);
    ReportOpened();
    return std::nullopt;
}

EngineStatus RecordingEngine::SetRts(bool on)
{
    const std::int64_t at = DroppedOr(NowNs());
    if (!open_)
        return EngineError{FaultCause::Other, QStringLiteral("not open")};
    Level(Line::Rts, rts_, on, at);
    return std::nullopt;
}

EngineStatus RecordingEngine::SetDtr(bool on)
{
    const std::int64_t at = NowNs();
    if (!open_)
        return EngineError{FaultCause::Other, QStringLiteral("not open")};
    Level(Line::Dtr, dtr_, on, at);
    return std::nullopt;
}

EngineStatus RecordingEngine::Close()
{
    const std::int64_t at = NowNs();
    // RTS may have fallen at its drop, before this call, while DTR falls now, so the two stamps
    // can differ.
    const std::int64_t rtsAt = DroppedOr(at);
    open_ = false;
    // HUPCL: the last close hangs both lines up.
    Level(Line::Rts, rts_, false, rtsAt);
    Level(Line::Dtr, dtr_, false, at);
    return std::nullopt;
}

std::int64_t RecordingEngine::DroppedOr(std::int64_t at)
{
    return drop_.Disarm() ? droppedNs_.load() : at;
}

void RecordingEngine::Level(Line line, bool &level, bool on, std::int64_t at)
{
    // Asking for the level a line already has tells nothing, and a second RTS on leaves rtsOn_ at
    // the first one's stamp.
    if (level == on)
        return;
    level = on;
    if (line == Line::Rts && on)
        rtsOn_ = at;
    if (onChange)
        onChange(line, on, at);
}
