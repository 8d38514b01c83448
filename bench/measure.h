// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
//
// What the bench measures, as one struct of figures, and the phases that fill
// it. Nothing here prints a report: report.h reads the figures.
#pragma once

#include "run_kind.h"

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct Args {
    bool quick = false;
    std::string svg, csv;
    double idleSeconds = 210, busySeconds = 210;
    int workers = 4;
    bool startupOnly = false;
};

Args ReadArgs(int argc, char *argv[]);

// One kind of timed run, run by some processes side by side in each phase.
struct Series {
    std::string name; // as the tables and the plot call it
    RunKind kind = RunKind::Form;
    int workers = 1;            // processes running it side by side
    std::string baseline = {};  // the series its ratios are taken against
    std::string color = {};     // in the plot; none: not plotted
    int boxLength = 0;          // the box padded with leading zeros to this many characters
    bool noGlib = false;        // QT_NO_GLIB=1: Qt's own event dispatcher instead of GLib's
    long slackNs = -1;          // PR_SET_TIMERSLACK
    bool blinkingCaret = false; // Qt's own blinking caret in the box
    // "fifo", or "no-slice" (children/worker.cpp, AskForPriority); for the
    // bare sleep, "short-slice" or "short-slice-aimed" (children/sleep.cpp)
    std::string sched = {};
    // The end's sound played through a PulseAudio server of the bench's own;
    // otherwise there is no sound server, and the window's end rings the
    // bell, which offscreen is nothing.
    bool sound = false;
};

// The series of a full run; workers is the size of the program's own.
std::vector<Series> TheSeries(int workers);

struct Run {
    int seconds;
    double lateMs, onErrorMs, cpuPerSecond, wallS, ticksPerSecond;
    double startToRtsMs;     // NaN where the run was not started by a click
    double wakeupsPerSecond; // the process's context switches over the run, per second
    double endWakeMs;        // the end's sleep back after its moment; NaN: not slept out
    double endQueuedMs;      // of that, waiting for a core on a run queue; NaN: not known
    double endSleepFromMs;   // when that sleep began, from the moment; NaN: not slept out
};

struct Phase {
    std::string name;
    std::map<std::string, std::vector<Run>> runs;
    // Each change of the elapsed text, ms after the rounded seconds changed.
    std::map<std::string, std::vector<double>> shownLateMs;
    std::map<std::string, long> peakRssKb;
    std::map<std::string, std::string> dispatcher;
    std::string loadBefore, loadAfter;
    // Cores in use on average while the runs went on: by the bench's own
    // processes (workers and load), and by everything else on the machine.
    double ownCores = NAN, otherCores = NAN;

    const std::vector<Run> &Of(const std::string &series) const;
    // One field of every run of a series.
    std::vector<double> Field(const std::string &series, double Run::*field) const;
};

struct StartupFigures {
    std::vector<double> shownMs, appMs, constructedMs;
    long peakRssKb = 0;
};

struct TickCase {
    double cpuPerSecond = NAN, ticksPerSecond = NAN;
    std::vector<double> costUs;
};

struct Quiet {
    double seconds = 0;
    long voluntary = 0, involuntary = 0;
    double cpuPerSecond = NAN;
    std::string timers;
    // The one wake-up that ends each interval is the bench's own.
    long Wakeups() const { return voluntary + involuntary - 1; }
};

struct Figures {
    std::string machine; // the first line the bench prints
    int startups = 0;
    StartupFigures program, emptyWindow;
    long realProgramRssKb = 0;
    std::map<std::string, Quiet> quiet;
    std::map<std::string, TickCase> ticks;
    std::map<std::string, double> partsNs;
    // The real engine on a pseudo-terminal, each call in ms.
    std::vector<double> engineOpenMs, engineCloseMs;
    std::vector<Series> series;
    Phase idle, busy;
    double benchSeconds = NAN;

    const Quiet &QuietOf(const std::string &name) const;
    const TickCase &TickOf(const std::string &name) const;
    long PeakRssKbOf(const std::string &series) const;
};

// The phases, each filling its part of the figures.
void MeasureMachine(const Args &args, Figures &f);
void MeasureStartup(const Args &args, Figures &f);
void MeasureIdle(const Args &args, Figures &f);
void MeasureTicks(const Args &args, Figures &f);
void MeasureEngineOpen(const Args &args, Figures &f);
void MeasureRuns(const Args &args, Figures &f);
