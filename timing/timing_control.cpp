// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

#include "timing_control.h"

#include "box_value.h"
#include "clock.h"
#include "control_line.h"
#include "elapsed_text.h"
#include "window_ops.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QString kForgotSeconds =
    QStringLiteral("Hai dimenticato di scrivere i secondi nel riquadro in alto!!");
const QString kCannotTimeZero = QStringLiteral("Non puoi temporizzare zero!");
const QString kWholeNumbersOnly = QStringLiteral("Puoi scrivere soltanto numeri interi!");

// A run that ended within this of the seconds asked gave what was asked, and
// is told in the box's own words; one that gave more (the box shortened below
// the time already gone, a suspend across the target) or less (the box
// lengthened just after the line dropped RTS) is told what it gave, to the
// tenth.
constexpr double kAsAsked = 0.1;

bool OnlyDigits(const QString &text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

LineStatus First(LineStatus a, LineStatus b)
{
    return a ? a : b;
}

// The first reading from `from` on at which `reached` holds, where from is
// the sum that names the moment: rounded, it may fall an ulp or two short of
// it, and a tick aimed there would find nothing to do and aim at it again.
template <typename Reached> double FirstReading(double from, Reached reached)
{
    constexpr int kUlps = 16;
    for (int i = 0; i < kUlps && !reached(from); ++i)
        from = std::nextafter(from, std::numeric_limits<double>::infinity());
    return from;
}

} // namespace

TimingControl::TimingControl(WindowOps &window, ControlLine &line, const Clock &clock)
    : window_(window), line_(line), clock_(clock)
{
    line_.OnRtsRose([this] {
        if (!rose_)
            rose_ = clock_.Now();
    });
}

TimingControl::Start TimingControl::StartRequest()
{
    const QString text = window_.EntryText();
    // The refusals keep their long-standing order and effects: the zero refusal
    // leaves ticking alone, the other two stop the count but touch neither the
    // port nor RTS.
    if (text.isEmpty()) {
        window_.ShowMessage(kForgotSeconds);
        SetTicking(false);
        return Start::Refused;
    }
    if (BoxValue(text) == 0.0) {
        window_.ShowMessage(kCannotTimeZero);
        return Start::Refused;
    }
    if (!OnlyDigits(text)) {
        window_.ShowMessage(kWholeNumbersOnly);
        SetTicking(false);
        return Start::Refused;
    }

    // RTS is asked for before the open, which applies it: the kernel raises
    // RTS as the device opens, and lowering it in between would cut the load
    // off for a millisecond just as it switched on.
    rose_.reset();
    LineStatus fault = line_.SetRTSEnable(true);
    if (!fault)
        fault = line_.OpenPortIfClosed();
    if (fault) {
        Halt(fault);
        return Start::LineFault;
    }
    line_.RefreshLamp();
    SetTicking(true);
    // The run counts from the moment the line rose, not from the end of the
    // open's work after it (a few USB control requests on an adapter): the
    // load is on from then. An engine that cannot tell is read after it all.
    tempo1_ = rose_.value_or(clock_.Now());
    endAt_ = NAN;
    EndAt(tempo1_ + BoxSeconds());
    return Start::Running;
}

void TimingControl::Tick()
{
    // RTS dropped by the line at the target ends the run, at the moment it
    // dropped, whatever the box says since.
    const std::optional<double> dropped = line_.RTSDroppedAt();
    double now = dropped.value_or(clock_.Now());
    const double target = tempo1_ + BoxSeconds();
    if (!dropped) {
        EndAt(target);
        const double moment = NextMoment(now, target);
        if (now < moment && moment - now < kSleptOut && !LineEnds(moment, target)) {
            // Qt times a timer in whole milliseconds, its interval rounded
            // up, and rounds its event loop's wait up again. A thread that
            // spun through the gap would lose its core whenever every core is
            // busy; a sleeping thread is let back onto a core the moment it
            // wakes. The tick was aimed kSleptOut early and sleeps out the
            // rest here, holding the event loop no longer than that, a few
            // times a second.
            clock_.SleepUntil(moment);
            now = clock_.Now();
        }
        if (now < target) {
            window_.ShowElapsed(ElapsedText(now - tempo1_));
            if (ticking_)
                window_.TickAt(Aim(NextMoment(now, target), target));
            return;
        }
    }

    // The line first, then the display and the sound. The label's new text
    // is laid out as it is set, longer than the short slice the thread asks
    // the scheduler for: with every core busy, that work done first could
    // cost the thread its core for a busy thread's whole slice while the load
    // was still on. And no sound server, however slow to answer, can hold the
    // load on past its time. The design beeped first; the sound is now the
    // desktop's, which may take a round trip to a server.
    LineStatus fault = line_.SetRTSEnable(false);
    window_.ShowElapsed(ElapsedText(now - tempo1_));
    window_.Beep();
    SetTicking(false);
    fault = First(fault, line_.ClosePortIfOpen());
    line_.RefreshLamp();
    if (!fault) {
        const double on = now - tempo1_;
        window_.NoteTimeUp(std::abs(on - BoxSeconds()) < kAsAsked ? BoxNumber(boxText_).toString()
                                                                  : TenthsText(on));
    }
    Report(fault);
}

void TimingControl::BoxEdited()
{
    if (!ticking_)
        return;
    const double now = clock_.Now();
    const double target = tempo1_ + BoxSeconds();
    EndAt(target);
    // A line that has dropped RTS already ended the run: the tick that
    // comes at once says so.
    window_.TickAt(line_.RTSDroppedAt() ? now : Aim(NextMoment(now, target), target));
}

void TimingControl::SetTicking(bool on)
{
    ticking_ = on;
    // A count stopped by a refusal holds the line as it is: nothing ends
    // the run but STOP or Reset.
    if (!on && lineEnds_) {
        line_.DropRTSAt(std::numeric_limits<double>::infinity());
        lineEnds_ = false;
        endAt_ = NAN;
    }
    window_.SetTicking(on);
}

void TimingControl::EndAt(double target)
{
    // Asked again only when the target moved: the box's text changed.
    if (target == endAt_)
        return;
    endAt_ = target;
    lineEnds_ = line_.DropRTSAt(target);
}

double TimingControl::NextMoment(double now, double target) const
{
    // ElapsedText rounds, a half upwards: the text shown now changes once
    // half a second more than the seconds it shows has elapsed.
    const double shown = std::round(now - tempo1_);
    const double change = FirstReading(tempo1_ + (shown + 0.5), [&](double reading) {
        return std::round(reading - tempo1_) > shown;
    });
    return std::min(change, target);
}

double TimingControl::AimAt(double moment)
{
    // A moment too far to name (the target of a box of "1e400") has no lead.
    if (!std::isfinite(moment))
        return moment;
    return FirstReading(moment - kSleptOut,
                        [&](double reading) { return moment - reading < kSleptOut; });
}

double TimingControl::Aim(double moment, double target) const
{
    return LineEnds(moment, target) ? moment : AimAt(moment);
}

void TimingControl::Stop()
{
    Halt(std::nullopt);
}

void TimingControl::Reset()
{
    window_.ShowElapsed(QStringLiteral("0"));
    Halt(std::nullopt);
}

void TimingControl::PortLost(const LineFault &fault)
{
    Halt(fault);
}

void TimingControl::Halt(LineStatus cause)
{
    SetTicking(false);
    LineStatus fault = First(cause, line_.SetRTSEnable(false));
    fault = First(fault, line_.ClosePortIfOpen());
    line_.RefreshLamp();
    Report(fault);
}

double TimingControl::BoxSeconds()
{
    const QString text = window_.EntryText();
    if (text != boxText_) {
        boxText_ = text;
        boxSeconds_ = BoxValue(text);
    }
    return boxSeconds_;
}

void TimingControl::Report(const LineStatus &fault)
{
    if (!fault)
        return;
    if (fault->action == LineFault::Action::Lost)
        window_.NoteDeviceLost();
    window_.ShowMessage(LineFaultMessage(*fault));
}
