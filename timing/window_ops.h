// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

// What a run needs of the window. The window implements it with its widgets;
// the tests with a fake that records every call.
#pragma once

#include <QString>

class WindowOps {
public:
    virtual ~WindowOps() = default;

    virtual QString EntryText() const = 0;
    virtual void ShowElapsed(const QString &text) = 0;
    // Modal: returns when the user has dismissed the message.
    virtual void ShowMessage(const QString &text) = 0;
    // Told just before the message of a fault that found the device gone,
    // whichever step of the run met it first (the engine's notice, STOP, the
    // run's end): the message says it, and a front end that tells it apart
    // otherwise (an exit status) learns it here, once for all roads.
    virtual void NoteDeviceLost() {}
    // At a run's end, right after RTS is off.
    virtual void Beep() = 0;
    // Told once a run has ended at its target with RTS off and the port
    // closed, none of it failing, with the seconds RTS was on: the box's
    // number as typed ("600") where the run gave what it asks, else what the
    // run gave, to the tenth below ("4,2"). Not told at STOP, Reset or a
    // refusal, which the user did and sees.
    virtual void NoteTimeUp(const QString &) {}
    // Ticking on: the first tick comes at once. Off: no tick comes.
    virtual void SetTicking(bool on) = 0;
    // While ticking, the next tick comes once the run's clock reads `reading`
    // (at once if it already has). It may come later, and the tick then does
    // what is due; one that comes early only aims the next again.
    virtual void TickAt(double reading) = 0;
};
