// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
//
// The bench's measuring processes. The bench starts each as a child of its own
// (brenzolo_bench --child NAME ...), so that every figure comes from a fresh
// process with its own CPU account and its own peak RSS, and so that several
// runs can be timed side by side. Each prints its findings on stdout, one
// record a line, for the parent to read; children.cpp dispatches by name.
#pragma once

#include "run_kind.h"
#include "stamp.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

struct ChildOptions {
    std::string name;
    double seconds = 0;           // how long the child goes on
    double tickSeconds = 2;       // how long each case of "ticks" ticks
    double quietSeconds = 3;      // each quiet interval of "idle"
    RunKind kind = RunKind::Form; // a worker's
    bool emptyWindow = false;     // a start-up's: an empty window, not the program's
    int boxLength = 0;            // pad the box with leading zeros to this length
    long slackNs = -1;            // PR_SET_TIMERSLACK, when given
    bool oneSecondRuns = false;   // a smoke run's: every run 1 s long
    bool blinkingCaret = false;   // Qt's own blinking caret, not the program's steady one
    // A scheduling priority or slice to ask for, or none: the worker's
    // "fifo" and "no-slice", the worker's and the command's "drop-rr", the
    // bare sleep's "short-slice" and "short-slice-aimed"
    std::string sched;
};

class RecordingEngine;

// The engine's thread that drops RTS made real-time as a desktop's rtkit
// makes it for the program (line/realtime.h: SCHED_RR at priority 1, reset on
// fork), here where no rtkit runs; prints "sched drop-rr granted" or why not.
void GiveTheDropRealtime(RecordingEngine &engine);

// The children, one file each.
int Worker(const ChildOptions &o);
int Ticks(const ChildOptions &o);
int Idle(const ChildOptions &o);
int Startup(int argc, char *argv[], const ChildOptions &o);
int Burn(const ChildOptions &o);
int OpenClose(const ChildOptions &o);
int Switch(int argc, char *argv[], const ChildOptions &o);
int Sleep(const ChildOptions &o);

// argv[0] is the program, argv[1] "--child", argv[2] the name.
int RunChild(int argc, char *argv[]);

// ---- what the children share ----

template <typename T> T *Child(QObject &parent, const char *name)
{
    T *object = parent.findChild<T *>(QString::fromLatin1(name));
    if (!object) {
        std::fprintf(stderr, "brenzolo_bench: no %s in Form1\n", name);
        std::exit(2);
    }
    return object;
}

// The seconds as the box shows them, padded with leading zeros to length.
QString BoxText(int seconds, int length);
void PrintDispatcher();
// The application's settings that window/main.cpp makes and that change
// what is measured: the caret, which main.cpp keeps steady (a blinking caret
// repaints the whole box twice a second and wakes an idle window).
void AsMainSetsUp(bool blinkingCaret = false);
// Runs the event loop for the seconds given.
void Wait(double seconds);

// ---- what the timing workers share (worker.cpp, switch.cpp) ----

constexpr std::int64_t kSecond = 1'000'000'000;

// Run lengths in seconds, a worker starting at its own place in the cycle:
// whole seconds, since the box takes no other, and short ones more often, so
// that a few minutes give a few hundred ends.
inline constexpr int kRunLengths[] = {1, 2, 1, 3, 1, 4, 1, 5};

// One timed run, as the worker prints it for the parent.
struct RunRecord {
    int seconds = 0;
    std::int64_t late = 0;    // RTS off (or the bare timer's end) minus tempo1 + N
    std::int64_t onError = 0; // RTS off minus RTS on, minus N
    std::int64_t cpu = 0;     // process CPU time from START to RTS off
    std::int64_t wall = 0;    // START to RTS off
    int ticks = 0;
    std::int64_t startToRts = -1; // START's click posted to RTS up; -1: no click
    long switches = 0;            // the process's context switches from START to RTS off
    // How long after the end's moment the sleep to it was back; -1 where the
    // end was not slept out (the tick came at or after the moment itself).
    std::int64_t endWake = -1;
    // Of the time from that sleep to this record, how long the thread was
    // woken and waiting for a core; -1 where not slept out or not known.
    std::int64_t endQueued = -1;
    // When that sleep began, from the end's moment (less than 0: before it,
    // as a tick on time begins it); a tick that came late begins it late, and
    // its lateness is no part of endQueued. 0 where not slept out.
    std::int64_t endSleepFrom = 0;

    // The figures of a run that ended at `at`, RTS down: one definition for
    // every front end timed, so that their figures stay comparable.
    void End(std::int64_t at, std::int64_t startNs, std::int64_t cpuAtStartNs, long switchesAtStart,
             std::int64_t tempo1Ns, std::int64_t rtsOnNs, int tickCount, const StampingClock &clock)
    {
        const std::int64_t n = std::int64_t(seconds) * kSecond;
        // The sleep's reading is the moment as a double of seconds, nudged by
        // an ulp or two: well within a microsecond of it.
        const bool sleptToTheEnd =
            clock.sleptToNs() > startNs && std::llabs(clock.sleptToNs() - (tempo1Ns + n)) <= 1000;
        endWake = sleptToTheEnd ? clock.wokeNs() - clock.sleptToNs() : -1;
        endSleepFrom = sleptToTheEnd ? clock.sleptFromNs() - clock.sleptToNs() : 0;
        cpu = ProcessCpuNs() - cpuAtStartNs;
        switches = ProcessSwitches() - switchesAtStart;
        // After the run's cost is taken, which it is no part of.
        endQueued = sleptToTheEnd ? RunQueueWaitSinceNs(clock.queuedBeforeSleepNs()) : -1;
        wall = at - startNs;
        late = at - (tempo1Ns + n);
        onError = at - rtsOnNs - n;
        ticks = tickCount;
    }
};

// One record a run, as the parent reads it.
void PrintRun(const RunRecord &r);

// The loop every worker shares: a run of the next length in the cycle, its
// record printed out of the tick that ended it, a pause, and the next, until
// the child's seconds are up.
class RunLoop : public QObject {
public:
    explicit RunLoop(const ChildOptions &o);
    void Begin();

protected:
    // Starts a run of the seconds given, which calls Ended once it is over.
    virtual void StartRun(int seconds) = 0;
    void Ended(const RunRecord &record);

    const ChildOptions &o_;

private:
    void Next();

    std::mt19937 rng_;
    std::size_t next_;
    std::int64_t deadline_;
};
