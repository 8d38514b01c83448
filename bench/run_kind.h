// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
//
// What a timing worker runs: the window as built, the command's run as built
// (brenzolo-switch), the window's earlier 1 ms tick over its widgets
// (old_tick.h), or a bare baseline with no window and no line. The parent
// names a kind on a child's command line by the one table of names below.
#pragma once

#include <array>
#include <optional>
#include <string_view>

enum class RunKind {
    Form,        // the window as built: its own START, tick and end
    Switch,      // brenzolo-switch's run as built, on a QCoreApplication
    FormOldTick, // the window's run ticked every millisecond, as before the aimed tick
    Bare,        // a bare 1 ms Qt::PreciseTimer
    BareSleep,   // no Qt at all: one clock_nanosleep to the target
};

struct RunKindName {
    RunKind kind;
    std::string_view name;
};

inline constexpr std::array kRunKindNames = {
    RunKindName{RunKind::Form, "form"},
    RunKindName{RunKind::Switch, "switch"},
    RunKindName{RunKind::FormOldTick, "form-old-tick"},
    RunKindName{RunKind::Bare, "bare"},
    RunKindName{RunKind::BareSleep, "bare-sleep"},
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
    return kind == RunKind::Form || kind == RunKind::FormOldTick;
}

// The child that runs a kind: the command's run has a child of its own, which
// makes a QCoreApplication as brenzolo-switch does, and the bare sleep one
// that makes no application at all; the rest run in "worker".
constexpr std::string_view ChildFor(RunKind kind)
{
    return kind == RunKind::Switch ? "switch" : kind == RunKind::BareSleep ? "sleep" : "worker";
}
