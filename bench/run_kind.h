// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
//
// What a timing worker runs: the window as built, the command's run as built
// (brenzolo-switch), an earlier tick or a prototype over the window's widgets
// (prototypes.h), or a bare baseline with no window and no line. The parent
// names a kind on a child's command line by the one table of names below.
#pragma once

#include <array>
#include <optional>
#include <string_view>

enum class RunKind {
    Form,            // the window as built: its own START, tick and end
    Switch,          // brenzolo-switch's run as built, on a QCoreApplication
    FormPlain,       // the 1 ms tick and no sleep, as before 9613c79
    FormFast,        // the 1 ms tick, 0 ms in the last millisecond, as from 9613c79
    FormTimerFd,     // a 1 ms timerfd tick, with the program's sleep
    Bare,            // a bare 1 ms Qt::PreciseTimer
    BareTimerFd,     // a bare 1 ms timerfd
    BareLastMs,      // the bare timer turned to 0 ms in the last millisecond
    BareSingleShot,  // the bare timer, with a single-shot Qt::PreciseTimer at the target
    BareSleepLastMs, // the bare timer, sleeping out the last millisecond
};

struct RunKindName {
    RunKind kind;
    std::string_view name;
};

inline constexpr std::array kRunKindNames = {
    RunKindName{RunKind::Form, "form"},
    RunKindName{RunKind::Switch, "switch"},
    RunKindName{RunKind::FormPlain, "form-plain"},
    RunKindName{RunKind::FormFast, "form-fast-last-ms"},
    RunKindName{RunKind::FormTimerFd, "form-timerfd"},
    RunKindName{RunKind::Bare, "bare"},
    RunKindName{RunKind::BareTimerFd, "bare-timerfd"},
    RunKindName{RunKind::BareLastMs, "bare-last-ms"},
    RunKindName{RunKind::BareSingleShot, "bare-single-shot"},
    RunKindName{RunKind::BareSleepLastMs, "bare-sleep-last-ms"},
};

constexpr std::string_view Name(RunKind kind)
{
    for (const RunKindName &n : kRunKindNames)
        if (n.kind == kind)
            return n.name;
    return {};
}

constexpr std::optional<RunKind> RunKindNamed(std::string_view name)
{
    for (const RunKindName &n : kRunKindNames)
        if (n.name == name)
            return n.kind;
    return std::nullopt;
}

// Whether the kind runs the program's window (and so a line), or a bare timer.
constexpr bool RunsTheWindow(RunKind kind)
{
    return kind == RunKind::Form || kind == RunKind::FormPlain || kind == RunKind::FormFast ||
           kind == RunKind::FormTimerFd;
}

// The child that runs a kind: the command's run has a child of its own, which
// makes a QCoreApplication as brenzolo-switch does; the rest run in "worker".
constexpr std::string_view ChildFor(RunKind kind)
{
    return kind == RunKind::Switch ? "switch" : "worker";
}
