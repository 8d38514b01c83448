// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

// A timed run: START checks the seconds in the box, opens the port and raises
// RTS; each tick shows the seconds elapsed and, once the seconds in the box
// have passed, drops RTS, beeps and closes the port; STOP and Reset end a run
// at once.
//
// The length of a run is never stored: every tick reads the box afresh, so
// editing the box during a run moves its end.
//
// A tick comes only when it has something to do: each tick aims the next a
// few milliseconds before the moment the elapsed text changes or the target,
// whichever is sooner, and sleeps out those milliseconds when it comes; an
// edit of the box aims it again at once. Where the line can drop RTS by
// itself at the target (ControlLine::DropRTSAt), it does, and the run's last
// tick, aimed at the target itself, finishes what the line began.
#pragma once

#include "line_fault.h"

#include <QString>
#include <optional>

class Clock;
class ControlLine;
class WindowOps;

class TimingControl {
public:
    // What a START did, for a front end that reports it other than on screen
    // (brenzolo-switch's exit status).
    enum class Start { Refused, LineFault, Running };

    TimingControl(WindowOps &window, ControlLine &line, const Clock &clock);

    Start StartRequest();
    void Tick();
    // The box's text has changed: while ticking, the next tick is aimed anew,
    // so a box shortened below the seconds elapsed ends the run at once.
    void BoxEdited();
    void Stop();
    void Reset();
    // The open device went away by itself: the run ends as STOP would end it,
    // and the user is told once.
    void PortLost(const LineFault &fault);

    // The clock's reading when the current (or last) run was started.
    double tempo1() const { return tempo1_; }

    // How long before each moment a tick has work to do (the display's
    // change, the end) it is aimed, the rest slept out (Tick): a tick aimed at
    // a moment comes up to about 2.6 ms after it when the machine is idle
    // (docs/performance.md, section 6).
    static constexpr double kSleptOut = 0.003;

private:
    void SetTicking(bool on);
    // Asks the line to drop RTS by itself at `target`, unless it was asked
    // for that target already.
    void EndAt(double target);
    // The first reading after now at which a tick has something to do: the
    // elapsed text changes, or the target is reached.
    double NextMoment(double now, double target) const;
    // Where a tick is aimed to meet `moment`: kSleptOut before it, the rest
    // slept out by the tick.
    static double AimAt(double moment);
    // Where the next tick is aimed, for the moment that comes next: the
    // target itself where the line drops RTS there.
    double Aim(double moment, double target) const;
    // The line drops RTS by itself at the target; the tick then has nothing
    // to do there on time.
    bool LineEnds(double moment, double target) const { return lineEnds_ && moment >= target; }
    // Ends whatever is going on as STOP does, then reports the first fault.
    void Halt(LineStatus cause);
    void Report(const LineStatus &fault);
    // The seconds in the box, read again only when its text has changed: reading
    // the longest text the box holds costs many times the rest of a tick
    // (docs/performance.md has the figures). The box hands out its own
    // string until it is edited, so the comparison costs next to nothing.
    double BoxSeconds();

    WindowOps &window_;
    ControlLine &line_;
    const Clock &clock_;
    double tempo1_ = 0.0;
    // When RTS rose during the START under way, as the line told it.
    std::optional<double> rose_;
    bool ticking_ = false;  // as the run last set the window's ticking
    bool lineEnds_ = false; // as the line last answered DropRTSAt
    double endAt_ = 0.0;    // what it was asked for
    QString boxText_;
    double boxSeconds_ = 0.0; // BoxValue(boxText_)
};
