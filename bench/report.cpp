// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
#include "report.h"

#include "stats.h"
#include "svg_plot.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <unistd.h>

namespace {

// Turns the bench's figures into Markdown tables on stdout and, where paths are given, a CSV of
// the runs and an SVG of end lateness. TheGoals holds the limits as data, each with functions that
// read a number from Figures, and GoalRows judges them; the other row functions lay out the
// figures behind them. PrintReport fills the tables first and prints them afterwards. The series
// names here are used to look runs up, so they must equal the names the runs were stored under.
const std::string kProgram = "brenzolo";
const std::string kCommand = "brenzolo-switch";
// The two as a desktop's rtkit has them: the thread that drops RTS real-time.
const std::string kProgramRealtime = "brenzolo, the end's thread real-time";
const std::string kCommandRealtime = "brenzolo-switch, the end's thread real-time";
const std::string kOld = "brenzolo, old 1 ms tick";
const std::string kBare = "bare timer";
const std::string kSleep = "bare sleep";
const std::string kSleepSliced = "bare sleep, short slice";
const std::string kSleepAimed = "bare sleep, short slice, aimed 3 ms early";
// The busy end's p99 bound: an end's sleep back later than this is
// listed with where its time went.
constexpr double kLateWakeMs = 0.5;

std::string Num(double v, int digits)
{
    // NaN marks a figure that could not be had. Ms and Pct still add their unit to the result, so
    // such a cell reads "n/a ms" or "n/a%".
    if (std::isnan(v))
        return "n/a";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", digits, v);
    return buffer;
}

std::string Ms(double v)
{
    return Num(v, 3) + " ms";
}

std::string Pct(double share)
{
    // Shares are fractions of one core: 0.002 shows as 0.200%.
    return Num(100 * share, 3) + "%";
}

std::string Ratio(double a, double b)
{
    // A NaN baseline fails b > 0 just as zero does, so both give n/a and nothing is divided by
    // zero. 3 against 2 shows as 1.50×.
    return b > 0 && !std::isnan(a) ? Num(a / b, 2) + "×" : "n/a";
}

double P99(const std::vector<double> &v)
{
    return Quantile(v, 0.99);
}

struct Table {
    std::ostringstream out;
    explicit Table(const std::vector<std::string> &headers)
    {
        // Markdown takes the lines for a table only with a rule under the headers that has as many
        // columns, so both are built in one pass over the headers.
        std::string rule = "|";
        out << "|";
        for (const std::string &h : headers) {
            out << ' ' << h << " |";
            rule += "---|";
        }
        out << '\n' << rule << '\n';
    }
    void Row(const std::vector<std::string> &cells)
    {
        // Nothing checks the number of cells: a caller must pass one for each header, with empty
        // strings for blanks. Cells are written as they stand, so a bar inside one would split it.
        out << "|";
        for (const std::string &c : cells)
            out << ' ' << c << " |";
        out << '\n';
    }
};

// ---- the goals ----

enum class Unit { Ms, ShareOfCore, MB, Count, PerSecond };

std::string Shown(double v, Unit unit)
{
    switch (unit) {
    case Unit::Ms:
        return Ms(v);
    case Unit::ShareOfCore:
        return Pct(v);
    case Unit::MB:
        return Num(v, 1) + " MB";
    case Unit::Count:
        return Num(v, 0);
    case Unit::PerSecond:
        return Num(v, 2) + "/s";
    }
    // Reached only by a value outside the enumerators, as each case above returns.
    return Num(v, 3);
}

// A limit as the goal states it: no more digits than it has.
std::string Limit(double v, Unit unit)
{
    // %g drops trailing zeros, where Shown has fixed digits: 0.3 reads "0.3 ms" here and 40 reads
    // "40 MB". A share is turned into a percentage first, so 0.002 reads "0.2% of a core".
    char buffer[64];
    switch (unit) {
    case Unit::Ms:
        std::snprintf(buffer, sizeof buffer, "%g ms", v);
        break;
    case Unit::ShareOfCore:
        std::snprintf(buffer, sizeof buffer, "%g%% of a core", 100 * v);
        break;
    case Unit::MB:
        std::snprintf(buffer, sizeof buffer, "%g MB", v);
        break;
    case Unit::Count:
        std::snprintf(buffer, sizeof buffer, "%g", v);
        break;
    case Unit::PerSecond:
        std::snprintf(buffer, sizeof buffer, "%g/s", v);
        break;
    }
    return buffer;
}

using Reading = std::function<double(const Figures &)>;

// One goal: a limit on one number read from the figures. Where timesBaseline
// is set the limit is on the ratio of the program's number to the baseline's.
struct Goal {
    std::string label;
    // Given in the goal's unit, but a plain factor where timesBaseline is set: 1.5 then means one
    // and a half times the baseline's number.
    double limit;
    Unit unit;
    Reading program;
    // May be left empty; GoalRows then leaves the baseline and ratio cells blank. A goal with
    // timesBaseline needs it, or there is nothing to divide by.
    Reading baseline = {};
    bool timesBaseline = false;
    std::string baselineNote = {};
    // The limit is the least the number may be, not the most.
    bool atLeast = false;
};

Reading LateP99(const Phase Figures::*phase, const std::string &series)
{
    // The pointer to member picks the phase only when the function is called with figures. The
    // capture is by value, so the function keeps its own copy of the series name and may outlive
    // the arguments.
    return [=](const Figures &f) { return P99((f.*phase).Field(series, &Run::lateMs)); };
}

Reading LateMax(const Phase Figures::*phase, const std::string &series)
{
    return [=](const Figures &f) { return Max((f.*phase).Field(series, &Run::lateMs)); };
}

Reading Runs(const Phase Figures::*phase, const std::string &series)
{
    // A count, made a double so that it fits the same kind of function as the measured figures.
    return [=](const Figures &f) { return double((f.*phase).Of(series).size()); };
}

Reading OnErrorP99(const Phase Figures::*phase, const std::string &series)
{
    return [=](const Figures &f) { return P99((f.*phase).Field(series, &Run::onErrorMs)); };
}

Reading CpuP99(const std::string &series)
{
    // CPU and wake-ups are read from the idle phase alone, so these take no phase argument.
    return [=](const Figures &f) { return P99(f.idle.Field(series, &Run::cpuPerSecond)); };
}

Reading WakeupsP99(const std::string &series)
{
    return [=](const Figures &f) { return P99(f.idle.Field(series, &Run::wakeupsPerSecond)); };
}

// The longest runs' wake-ups per second (5 s; none in a smoke run): a run's
// fixed wake-ups (its START, its end) weigh on a 1 s run's figure five times
// as much, hiding what each second of a run costs.
constexpr int kLongRun = 5;

std::vector<double> LongRunWakeups(const Figures &f, const std::string &series)
{
    std::vector<double> v;
    // A 5 s run counts and a 3 s run does not. Runs without a wake-up figure are left out, because
    // NaN has no place in the order that a quantile is taken from.
    for (const Run &r : f.idle.Of(series))
        if (r.seconds >= kLongRun && !std::isnan(r.wakeupsPerSecond))
            v.push_back(r.wakeupsPerSecond);
    return v;
}

Reading LongRunWakeupsP99(const std::string &series)
{
    return [=](const Figures &f) { return P99(LongRunWakeups(f, series)); };
}

Reading ShownP99(const Phase Figures::*phase, const std::string &series)
{
    return [=](const Figures &f) {
        // A series whose text changes were not recorded gives NaN, which GoalRows shows as n/a; an
        // empty or zero figure could pass for a goal that was met.
        const auto it = (f.*phase).shownLateMs.find(series);
        return it == (f.*phase).shownLateMs.end() ? NAN : P99(it->second);
    };
}

Reading TickCpu(const std::string &tickCase)
{
    return [=](const Figures &f) { return f.TickOf(tickCase).cpuPerSecond; };
}

Reading Wakeups(const std::string &interval)
{
    // The count over the whole quiet interval, not a rate, so the goal's limit does not depend on
    // the interval's length.
    return [=](const Figures &f) { return double(f.QuietOf(interval).Wakeups()); };
}

// Builds the list anew at each call, for GoalRows and again for WriteSvg. No figure is read here:
// the entries hold functions that are called later, so the same list serves any Figures.
std::vector<Goal> TheGoals()
{
    const auto idle = &Figures::idle, busy = &Figures::busy;
    std::vector<Goal> goals = {
        {.label = "RTS-on duration error, idle, p99",
         .limit = 0.3,
         .unit = Unit::Ms,
         .program = OnErrorP99(idle, kProgram),
         .baseline = OnErrorP99(idle, kOld)},
        {.label = "RTS-on duration error, every core busy, p99",
         .limit = 1.5,
         .unit = Unit::Ms,
         .program = OnErrorP99(busy, kProgram),
         .baseline = OnErrorP99(busy, kOld)},
        {.label = "end lateness, idle, p99",
         .limit = 0.2,
         .unit = Unit::Ms,
         .program = LateP99(idle, kProgram),
         .baseline = LateP99(idle, kOld)},
        {.label = "end lateness, every core busy, p99, against the old tick's",
         .limit = 1.0,
         .unit = Unit::Ms,
         .program = LateP99(busy, kProgram),
         .baseline = LateP99(busy, kOld),
         .timesBaseline = true},
        {.label = "CPU per second of run, idle, p99",
         .limit = 0.002,
         .unit = Unit::ShareOfCore,
         .program = CpuP99(kProgram),
         .baseline = CpuP99(kSleep)},
        {.label = "wake-ups per second of run, idle, p99",
         .limit = 3,
         .unit = Unit::PerSecond,
         .program = WakeupsP99(kProgram),
         .baseline = WakeupsP99(kSleep)},
        {.label = "wake-ups per second of the " + std::to_string(kLongRun) + " s runs, idle, p99",
         .limit = 3,
         .unit = Unit::PerSecond,
         .program = LongRunWakeupsP99(kProgram),
         .baseline = LongRunWakeupsP99(kSleep)},
        {.label = "change of the elapsed text after the rounded second's, idle, p99",
         .limit = 2,
         .unit = Unit::Ms,
         .program = ShownP99(idle, kProgram),
         .baseline = ShownP99(idle, kOld)},
        {.label = "change of the elapsed text after the rounded second's, every core busy, p99",
         .limit = 2,
         .unit = Unit::Ms,
         .program = ShownP99(busy, kProgram),
         .baseline = ShownP99(busy, kOld)},
        {.label = kCommand + ": RTS-on duration error, idle, p99",
         .limit = 0.3,
         .unit = Unit::Ms,
         .program = OnErrorP99(idle, kCommand),
         .baseline = OnErrorP99(idle, kOld)},
        {.label = kCommand + ": RTS-on duration error, every core busy, p99",
         .limit = 1.5,
         .unit = Unit::Ms,
         .program = OnErrorP99(busy, kCommand),
         .baseline = OnErrorP99(busy, kOld)},
        {.label = kCommand + ": CPU per second of run, idle, p99",
         .limit = 0.002,
         .unit = Unit::ShareOfCore,
         .program = CpuP99(kCommand),
         .baseline = CpuP99(kSleep)},
        {.label = kCommand + ": wake-ups per second of run, idle, p99",
         .limit = 3,
         .unit = Unit::PerSecond,
         .program = WakeupsP99(kCommand),
         .baseline = WakeupsP99(kSleep)},
        {.label = kCommand + ": wake-ups per second of the " + std::to_string(kLongRun) +
                  " s runs, idle, p99",
         .limit = 3,
         .unit = Unit::PerSecond,
         .program = LongRunWakeupsP99(kCommand),
         .baseline = LongRunWakeupsP99(kSleep)},
        {.label = "CPU per second of run, idle, 32767-char box, p99",
         .limit = 0.002,
         .unit = Unit::ShareOfCore,
         .program = CpuP99("brenzolo, 32767-char box"),
         .baseline = CpuP99(kSleep)},
    };
    // The busy tail, the window's and the command's alike, over enough runs
    // that the worst of them says something: as this machine runs them, with
    // no rtkit, and as a desktop's rtkit has them.
    for (const std::string &who : {kProgram, kCommand, kProgramRealtime, kCommandRealtime}) {
        // The window's own goals get no prefix, so their labels start with "end lateness".
        // WriteSvg picks its marks by that start, which keeps the command's goals and the
        // real-time ones out of the plot.
        const std::string prefix = who == kProgram ? "" : who + ": ";
        // A fixed limit, judged apart from the ratio goal in the list above: a p99 of 0.7 ms
        // against the old tick's 0.9 ms meets that one and misses this.
        goals.push_back({.label = prefix + "end lateness, every core busy, p99",
                         .limit = 0.5,
                         .unit = Unit::Ms,
                         .program = LateP99(busy, who),
                         .baseline = LateP99(busy, kOld)});
        // The maximum is set by a single run, so one end 1.2 ms late misses this goal whatever the
        // others did.
        goals.push_back({.label = prefix + "end lateness, every core busy, max",
                         .limit = 1.0,
                         .unit = Unit::Ms,
                         .program = LateMax(busy, who),
                         .baseline = LateMax(busy, kOld)});
        // The one limit from below: 300 runs meet it and 299 miss. It has no baseline, so those
        // cells stay blank.
        goals.push_back({.label = prefix + "runs with every core busy",
                         .limit = 300,
                         .unit = Unit::Count,
                         .program = Runs(busy, who),
                         .atLeast = true});
    }
    // These names are looked up by TickOf here and again in FigureRows, so a renamed case has to
    // change in both. All three are set against the bare timer's tick.
    for (const char *tickCase : {"box-short", "box-32767-nines", "box-32767-zero-padded"})
        goals.push_back({.label = std::string("CPU per second ticking, ") + tickCase,
                         .limit = 0.03,
                         .unit = Unit::ShareOfCore,
                         .program = TickCpu(tickCase),
                         .baseline = TickCpu("bare-timer")});
    // With a limit of 0 a single wake-up misses the goal. Where the process with no window had
    // none either, the ratio shows n/a, since Ratio does not divide by zero.
    for (const char *interval :
         {"window-before-any-run", "window-after-a-run", "window-after-stop"})
        goals.push_back({.label = std::string("main-thread wake-ups while idle, ") + interval,
                         .limit = 0,
                         .unit = Unit::Count,
                         .program = Wakeups(interval),
                         .baseline = Wakeups("no-window"),
                         .baselineNote = " (no window)"});
    goals.push_back(
        {.label = "START to RTS up, idle, p99",
         .limit = 5,
         .unit = Unit::Ms,
         .program =
             [](const Figures &f) { return P99(f.idle.Field(kProgram, &Run::startToRtsMs)); },
         .baseline = [](const Figures &f) { return P99(f.idle.Field(kOld, &Run::startToRtsMs)); }});
    goals.push_back({.label = "start-up: process start to window shown, max",
                     .limit = 50,
                     .unit = Unit::Ms,
                     .program = [](const Figures &f) { return Max(f.program.shownMs); },
                     .baseline = [](const Figures &f) { return Max(f.emptyWindow.shownMs); },
                     .baselineNote = " (empty window)"});
    // The same measure as the goal before, but medians judged by their ratio: 45 ms against an
    // empty window's 30 ms is 1.5 and still meets it, as the limit itself is allowed.
    goals.push_back({.label = "start-up: process start to window shown, median",
                     .limit = 1.5,
                     .unit = Unit::Ms,
                     .program = [](const Figures &f) { return Median(f.program.shownMs); },
                     .baseline = [](const Figures &f) { return Median(f.emptyWindow.shownMs); },
                     .timesBaseline = true,
                     .baselineNote = " (empty window)"});
    // The worst of four peaks counts, so memory that grows over many runs or with a long entry
    // cannot hide behind a small start-up figure. Dividing by 1024 turns KB into MB: 40960 KB is
    // 40 MB.
    const Reading largestRss = [](const Figures &f) {
        return std::max({f.program.peakRssKb, f.realProgramRssKb, f.PeakRssKbOf(kProgram),
                         f.PeakRssKbOf("brenzolo, 32767-char box")}) /
               1024.0;
    };
    const Reading emptyWindowRss = [](const Figures &f) {
        return f.emptyWindow.peakRssKb / 1024.0;
    };
    // One figure, two goals: first at most 40 MB, then at most 1.3 times the empty window's. With
    // an empty window of 30 MB, 39.5 MB meets the first and misses the second, at 1.32 times.
    for (const bool timesBaseline : {false, true})
        goals.push_back({.label = "peak RSS, the largest of: start-up, build/window/brenzolo, "
                                  "after many runs, with a 32767-char box",
                         .limit = timesBaseline ? 1.3 : 40,
                         .unit = Unit::MB,
                         .program = largestRss,
                         .baseline = emptyWindowRss,
                         .timesBaseline = timesBaseline,
                         .baselineNote = " (empty window)"});
    return goals;
}

void GoalRows(const Figures &f, Table &t)
{
    // Each goal becomes one row, with its cells in the order of the six headers that PrintReport
    // gives this table.
    for (const Goal &g : TheGoals()) {
        const double mine = g.program(f);
        // A goal without a baseline must not call the empty function, which would throw.
        const double theirs = g.baseline ? g.baseline(f) : NAN;
        // The number the limit applies to: for 0.8 ms against 1.6 ms it is 0.5 under timesBaseline
        // and 0.8 otherwise. The row still shows the program's own number in its unit.
        const double compared = g.timesBaseline ? mine / theirs : mine;
        const bool met = g.atLeast ? compared >= g.limit : compared <= g.limit;
        // NaN is tested first because each comparison with it is false, and a figure that was
        // never measured would read as missed.
        const std::string verdict = std::isnan(compared) ? "n/a" : met ? "met" : "**missed**";
        t.Row({g.label,
               (g.atLeast ? "≥ " : "≤ ") + (g.timesBaseline ? Num(g.limit, 1) + "× the baseline's"
                                                            : Limit(g.limit, g.unit)),
               Shown(mine, g.unit), g.baseline ? Shown(theirs, g.unit) + g.baselineNote : "",
               g.baseline ? Ratio(mine, theirs) : "", verdict});
    }
}

// ---- the figures beside the goals ----

std::string Interval(const std::vector<double> &a, const std::vector<double> &b, double q)
{
    // The same quantile has to be passed here as in the ratio this text follows: 0.5 beside a
    // median, 0.99 beside a p99. A NaN low end means there is no interval to show, and the ratio
    // then stands alone.
    const auto [low, high] = RatioInterval(a, b, q);
    return std::isnan(low) ? std::string()
                           : " (90% interval " + Num(low, 2) + "–" + Num(high, 2) + "×)";
}

void FigureRows(const Figures &f, Table &t)
{
    // One pass for each phase puts the idle rows first and the same rows for the busy phase after
    // them.
    for (const Phase *p : {&f.idle, &f.busy}) {
        const auto a = p->Field(kProgram, &Run::lateMs), b = p->Field(kOld, &Run::lateMs);
        const auto o = p->Field(kProgram, &Run::onErrorMs);
        // The program's count comes first, then the old tick's, so that a reader can weigh a p99
        // by the runs behind it.
        const std::string n =
            " (n " + std::to_string(a.size()) + " / " + std::to_string(b.size()) + ")";
        t.Row({"end lateness, " + p->name + ", median; p99; max" + n,
               Ms(Median(a)) + "; " + Ms(P99(a)) + "; " + Ms(Max(a)),
               Ms(Median(b)) + "; " + Ms(P99(b)) + "; " + Ms(Max(b)),
               Ratio(Median(a), Median(b)) + Interval(a, b, 0.5) + "; " + Ratio(P99(a), P99(b)) +
                   Interval(a, b, 0.99)});
        t.Row({"RTS-on duration error, " + p->name + ", median; max",
               Ms(Median(o)) + "; " + Ms(Max(o)), Ms(Median(b)) + "; " + Ms(Max(b)), ""});
        const auto c = p->Field(kCommand, &Run::onErrorMs);
        t.Row({kCommand + ": RTS-on duration error, " + p->name + ", median; p99; max (n " +
                   std::to_string(c.size()) + ")",
               Ms(Median(c)) + "; " + Ms(P99(c)) + "; " + Ms(Max(c)),
               Ms(Median(b)) + "; " + Ms(P99(b)) + "; " + Ms(Max(b)),
               Ratio(P99(c), P99(b)) + " (p99)"});
        // Where an end's lateness came from: the sleep to the moment woke
        // late, or Qt's timer came after the moment, with no sleep left.
        const auto bareWake = p->Field(kSleep, &Run::endWakeMs);
        for (const std::string &who : {kProgram, kCommand}) {
            const auto wake = p->Field(who, &Run::endWakeMs);
            // All the runs, set in the label against those with a recorded wake-up: a p99 from 12
            // of 100 ends says something other than one from 100 of 100.
            const std::size_t runs = p->Of(who).size();
            t.Row({who + ": the end's sleep back after its moment, " + p->name +
                       ", median; p99; max (ends slept out: " + std::to_string(wake.size()) +
                       " of " + std::to_string(runs) + ")",
                   Ms(Median(wake)) + "; " + Ms(P99(wake)) + "; " + Ms(Max(wake)),
                   Ms(Median(bareWake)) + "; " + Ms(P99(bareWake)) + "; " + Ms(Max(bareWake)) +
                       " (bare sleep)",
                   ""});
        }
        // A late wake-up the thread spent on a run queue was the scheduler's,
        // and a priority would shorten it; one it did not was a timer that
        // fired late, or a core the machine itself did not run.
        for (const std::string &who : {kProgram, kCommand, kSleep, kSleepSliced, kSleepAimed}) {
            std::vector<const Run *> late;
            // A run with no recorded wake-up holds NaN here, and NaN > 0.5 is false, so it is not
            // listed. Exactly 0.5 ms is not late either.
            for (const Run &r : p->Of(who))
                if (r.endWakeMs > kLateWakeMs)
                    late.push_back(&r);
            // Latest first, so that the first five are the worst. Pointers are sorted, and the
            // runs themselves stay in their order.
            std::sort(late.begin(), late.end(),
                      [](const Run *a, const Run *b) { return a->endWakeMs > b->endWakeMs; });
            std::string worst;
            // At most five, and fewer when fewer were late. An end 0.812 ms late that waited 0.640
            // ms for a core begins "0.812 (0.640; ", and where its sleep began follows.
            for (std::size_t i = 0; i < std::min<std::size_t>(late.size(), 5); ++i)
                worst += (i ? ", " : "") + Num(late[i]->endWakeMs, 3) + " (" +
                         Num(late[i]->endQueuedMs, 3) + "; " + Num(late[i]->endSleepFromMs, 3) +
                         ")";
            // The count covers all the late ends, not only the five shown; with none the cell is a
            // bare 0.
            t.Row({who + ": ends slept out over " + Num(kLateWakeMs, 1) + " ms late, " + p->name +
                       ": how many; the worst five, ms late (of it waiting for a core; the "
                       "sleep begun at, from the moment)",
                   std::to_string(late.size()) + (worst.empty() ? "" : "; " + worst), "", ""});
        }
        const auto s = p->Field(kProgram, &Run::startToRtsMs);
        t.Row({"START to RTS up, " + p->name + ", median; p99; max (n " + std::to_string(s.size()) +
                   ")",
               Ms(Median(s)) + "; " + Ms(P99(s)) + "; " + Ms(Max(s)), "", ""});
    }
    // The engine's own times belong to neither phase, so their rows stand outside the loop.
    t.Row({"the real engine on a pseudo-terminal: Open, median; p99; max (n " +
               std::to_string(f.engineOpenMs.size()) + ")",
           Ms(Median(f.engineOpenMs)) + "; " + Ms(P99(f.engineOpenMs)) + "; " +
               Ms(Max(f.engineOpenMs)),
           "", ""});
    t.Row({"the real engine on a pseudo-terminal: Close, median; p99; max",
           Ms(Median(f.engineCloseMs)) + "; " + Ms(P99(f.engineCloseMs)) + "; " +
               Ms(Max(f.engineCloseMs)),
           "", ""});
    // What a run costs beside what a bare sleep to the same target costs, and
    // what the old 1 ms tick cost, all from the same runs.
    for (const std::string &series : {kProgram, kCommand, kOld, kBare}) {
        // The bare sleep is the baseline for each of the four series, the old tick and the bare
        // timer included, so a ratio of 4.00× means four times the cost of sleeping to the target.
        const auto c = f.idle.Field(series, &Run::cpuPerSecond),
                   cs = f.idle.Field(kSleep, &Run::cpuPerSecond);
        // Both columns give a median and a p99, but the ratio is of the medians alone.
        t.Row({series + ": CPU per second of run, idle, median; p99",
               Pct(Median(c)) + "; " + Pct(P99(c)),
               Pct(Median(cs)) + "; " + Pct(P99(cs)) + " (" + kSleep + ")",
               Ratio(Median(c), Median(cs))});
        const auto w = f.idle.Field(series, &Run::wakeupsPerSecond),
                   ws = f.idle.Field(kSleep, &Run::wakeupsPerSecond);
        t.Row({series + ": wake-ups per second of run, idle, median; p99",
               Num(Median(w), 2) + "; " + Num(P99(w), 2),
               Num(Median(ws), 2) + "; " + Num(P99(ws), 2) + " (" + kSleep + ")",
               Ratio(Median(w), Median(ws))});
        // Both sides pass through the same filter, so long runs are compared with long runs and
        // the fixed wake-ups of a start and an end weigh alike on each.
        const auto l = LongRunWakeups(f, series), ls = LongRunWakeups(f, kSleep);
        t.Row({series + ": wake-ups per second of the " + std::to_string(kLongRun) +
                   " s runs, idle, median; p99",
               Num(Median(l), 2) + "; " + Num(P99(l), 2),
               Num(Median(ls), 2) + "; " + Num(P99(ls), 2) + " (" + kSleep + ")",
               Ratio(Median(l), Median(ls))});
    }
    for (const Phase *p : {&f.idle, &f.busy}) {
        // A series with no entry gives an empty list, so the row is still written, with n 0. The
        // result is a copy, because one arm of the choice is a temporary.
        const auto shown = [&](const std::string &series) {
            const auto it = p->shownLateMs.find(series);
            return it == p->shownLateMs.end() ? std::vector<double>{} : it->second;
        };
        const auto a = shown(kProgram), b = shown(kOld);
        // The n is the program's count of text changes, not of runs, and the ratio compares the
        // p99s.
        t.Row({"change of the elapsed text after the rounded second's, " + p->name +
                   ", median; p99; max (n " + std::to_string(a.size()) + ")",
               Ms(Median(a)) + "; " + Ms(P99(a)) + "; " + Ms(Max(a)),
               Ms(Median(b)) + "; " + Ms(P99(b)) + "; " + Ms(Max(b)) + " (old tick)",
               Ratio(P99(a), P99(b)) + " (p99)"});
    }
    const TickCase &bare = f.TickOf("bare-timer");
    // The handling times are in microseconds, and the ratio sets each median against that of a
    // bare timer's tick, which is the cost of a tick that does none of the window's work.
    for (const char *name : {"box-short", "box-32767-nines", "box-32767-zero-padded"}) {
        const TickCase &one = f.TickOf(name);
        t.Row({std::string("one tick's handling, ") + name + ", median (p99)",
               Num(Median(one.costUs), 1) + " µs (" + Num(P99(one.costUs), 1) + " µs)",
               Num(Median(bare.costUs), 1) + " µs (" + Num(P99(bare.costUs), 1) + " µs)",
               Ratio(Median(one.costUs), Median(bare.costUs))});
    }
    t.Row({"start-up: to window shown, median (of " + std::to_string(f.startups) + ")",
           Ms(Median(f.program.shownMs)), Ms(Median(f.emptyWindow.shownMs)),
           Ratio(Median(f.program.shownMs), Median(f.emptyWindow.shownMs))});
    t.Row({"start-up: to QApplication made; to Form1 made (medians)",
           Ms(Median(f.program.appMs)) + "; " + Ms(Median(f.program.constructedMs)),
           Ms(Median(f.emptyWindow.appMs)) + "; " + Ms(Median(f.emptyWindow.constructedMs)), ""});
    // The RSS goals keep only the largest of these four; here each stands by itself, so that the
    // one that set the goal's figure can be found.
    t.Row({"peak RSS: start-up; build/window/brenzolo; after many runs; with a 32767-char box",
           Num(f.program.peakRssKb / 1024.0, 1) + "; " + Num(f.realProgramRssKb / 1024.0, 1) +
               "; " + Num(f.PeakRssKbOf(kProgram) / 1024.0, 1) + "; " +
               Num(f.PeakRssKbOf("brenzolo, 32767-char box") / 1024.0, 1) + " MB",
           Num(f.emptyWindow.peakRssKb / 1024.0, 1) + " MB (empty window)", ""});
}

void SeriesRows(const Figures &f, Table &t)
{
    const auto medP99 = [](const std::vector<double> &v) {
        return Ms(Median(v)) + " / " + Ms(P99(v));
    };
    for (const Series &s : f.series) {
        // The cells must follow the twelve headers PrintReport gives this table: two for the
        // series, three for each phase, then four that close the row.
        std::vector<std::string> row = {
            s.name + (s.baseline.empty() ? "" : " (baseline: " + s.baseline + ")"),
            std::to_string(s.workers)};
        // Idle has to come before busy, as in the headers.
        for (const Phase *p : {&f.idle, &f.busy}) {
            const auto a = p->Field(s.name, &Run::lateMs);
            row.push_back(std::to_string(a.size()));
            row.push_back(medP99(a));
            if (s.baseline.empty()) {
                // A series without a baseline still needs its cell, or all that follow would shift
                // one column to the left.
                row.push_back("");
            } else {
                const auto b = p->Field(s.baseline, &Run::lateMs);
                row.push_back(Ratio(Median(a), Median(b)) + ", " + Ratio(P99(a), P99(b)));
            }
        }
        // One cell holds both phases, idle before busy; the three cells after it are medians from
        // the idle phase only.
        row.push_back(Ms(P99(f.idle.Field(s.name, &Run::onErrorMs))) + " / " +
                      Ms(P99(f.busy.Field(s.name, &Run::onErrorMs))));
        row.push_back(Pct(Median(f.idle.Field(s.name, &Run::cpuPerSecond))));
        row.push_back(Num(Median(f.idle.Field(s.name, &Run::ticksPerSecond)), 1));
        row.push_back(Num(Median(f.idle.Field(s.name, &Run::wakeupsPerSecond)), 2));
        t.Row(row);
    }
}

void WriteCsv(const std::string &path, const Figures &f)
{
    std::ofstream csv(path);
    // The thirteen names have to stay in the order of the stream below. Series names are quoted
    // because some hold a comma, as "brenzolo, old 1 ms tick" does. A missing start_to_rts_ms is
    // written as 0, while the three end columns are left empty when their figure is missing.
    csv << "phase,series,seconds,late_ms,rts_on_error_ms,cpu_per_s,wall_s,ticks_per_s,"
           "start_to_rts_ms,wakeups_per_s,end_wake_ms,end_queued_ms,end_sleep_from_ms\n";
    for (const Phase *p : {&f.idle, &f.busy})
        for (const auto &[name, list] : p->runs)
            for (const Run &r : list)
                csv << p->name << ",\"" << name << "\"," << r.seconds << ',' << r.lateMs << ','
                    << r.onErrorMs << ',' << r.cpuPerSecond << ',' << r.wallS << ','
                    << r.ticksPerSecond << ',' << (std::isnan(r.startToRtsMs) ? 0 : r.startToRtsMs)
                    << ',' << r.wakeupsPerSecond << ','
                    << (std::isnan(r.endWakeMs) ? std::string() : std::to_string(r.endWakeMs))
                    << ','
                    << (std::isnan(r.endQueuedMs) ? std::string() : std::to_string(r.endQueuedMs))
                    << ','
                    << (std::isnan(r.endSleepFromMs) ? std::string()
                                                     : std::to_string(r.endSleepFromMs))
                    << '\n';
}

void WriteSvg(const std::string &path, const Figures &f)
{
    std::vector<PlotSeries> plot;
    // Each series with a color gives two curves in that color, the idle one and the busy one; a
    // series without a color is left out. The flag is true for the busy phase, which the plot's
    // title calls dashed.
    for (const Phase *p : {&f.idle, &f.busy})
        for (const Series &s : f.series)
            if (!s.color.empty())
                plot.push_back({s.name + ", " + p->name, s.color, p == &f.busy,
                                p->Field(s.name, &Run::lateMs)});
    std::vector<PlotMark> marks;
    // Only limits in milliseconds can stand on the lateness axis, so the goal that is a ratio is
    // skipped. Three remain, at 0.2, 0.5 and 1 ms. The label loses its first words: "end lateness,
    // idle, p99" becomes "idle, p99 goal, 0.2 ms".
    for (const Goal &g : TheGoals())
        if (g.unit == Unit::Ms && !g.timesBaseline && g.label.rfind("end lateness", 0) == 0)
            marks.push_back({g.limit, g.label.substr(std::string("end lateness, ").size()) +
                                          " goal, " + Limit(g.limit, g.unit)});
    std::ofstream svg(path);
    // The core count is that of the machine drawing the plot, at the time it is drawn.
    svg << EndLatenessSvg("End lateness, " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) +
                              " cores: idle (solid) and every core busy (dashed)",
                          plot, marks);
}

} // namespace

void PrintStartupOnly(const Figures &f)
{
    const StartupFigures &p = f.program, &e = f.emptyWindow;
    // The arguments must keep the order and the types of the format. The two peaks are cast to
    // double so that their ratio keeps its fraction, where whole numbers would give 1 for 1.9.
    std::printf("process start to window shown, median (max of %d): %.1f ms (%.1f ms), an empty "
                "window %.1f ms (%.1f ms), %.2fx; to QApplication made %.1f ms and %.1f ms, to "
                "the window made %.1f ms and %.1f ms (medians); peak RSS %.1f MB, an empty "
                "window %.1f MB, %.2fx, the program itself %.1f MB\n",
                f.startups, Median(p.shownMs), Max(p.shownMs), Median(e.shownMs), Max(e.shownMs),
                Median(p.shownMs) / Median(e.shownMs), Median(p.appMs), Median(e.appMs),
                Median(p.constructedMs), Median(e.constructedMs), p.peakRssKb / 1024.0,
                e.peakRssKb / 1024.0, double(p.peakRssKb) / double(e.peakRssKb),
                f.realProgramRssKb / 1024.0);
}

void PrintReport(const Args &args, const Figures &f)
{
    // The headers fix how many cells the row functions must pass: six in GoalRows, four in
    // FigureRows and twelve in SeriesRows. A new column needs a change in both places.
    Table goals({"figure", "goal", "brenzolo", "baseline", "ratio", "verdict"});
    GoalRows(f, goals);
    Table figures({"figure", "brenzolo", "baseline", "ratio"});
    FigureRows(f, figures);
    Table all({"series", "processes", "idle: n", "end lateness median / p99",
               "÷ baseline (median, p99)", "busy: n", "end lateness median / p99",
               "÷ baseline (median, p99)", "RTS-on error p99 idle / busy",
               "CPU per s of run (idle)", "ticks per s (idle)", "wake-ups per s (idle)"});
    SeriesRows(f, all);

    // Two kinds of rows share this table: whole ticks with their cost and rate, then parts of a
    // tick, which have only a time and leave the last two cells blank.
    Table ticks({"tick", "handling median (p99)", "CPU per second ticking", "ticks per s"});
    for (const auto &[name, c] : f.ticks)
        ticks.Row({name, Num(Median(c.costUs), 1) + " µs (" + Num(P99(c.costUs), 1) + " µs)",
                   Pct(c.cpuPerSecond), Num(c.ticksPerSecond, 0)});
    // The parts are stored in nanoseconds and shown in microseconds, like the rows above: 1500 ns
    // reads 1.50 µs.
    for (const auto &[name, ns] : f.partsNs)
        ticks.Row({"part: " + name, Num(ns / 1000.0, 2) + " µs", "", ""});

    Table quiet(
        {"quiet interval", "seconds", "main-thread wake-ups", "CPU per second", "timer events"});
    // The wake-ups are an exact count over the interval, while the CPU figure is a share per
    // second, so only the second can be compared between intervals of different length.
    for (const auto &[name, one] : f.quiet)
        quiet.Row({name, Num(one.seconds, 1), std::to_string(one.Wakeups()), Pct(one.cpuPerSecond),
                   one.timers});

    // at throws for a key that is not there, so a series that was not run shows as a question mark
    // instead of ending the report.
    const auto dispatcher = [&](const std::string &series) {
        return f.idle.dispatcher.count(series) ? f.idle.dispatcher.at(series) : "?";
    };
    std::printf("\n%s\nLoad average %s before the idle runs, %s after them; %s at the start of "
                "the busy runs (the bench's own load included).\n",
                f.machine.c_str(), f.idle.loadBefore.c_str(), f.idle.loadAfter.c_str(),
                f.busy.loadBefore.c_str());
    // The strings Num returns are temporaries. They live until the whole printf statement ends, so
    // their c_str() pointers are good here but must not be kept in a variable for later.
    std::printf(
        "Cores in use on average (/proc/stat): idle runs %s by the bench, %s by other "
        "processes; busy runs %s by the bench (its load included), %s by other processes.\n",
        Num(f.idle.ownCores, 2).c_str(), Num(f.idle.otherCores, 2).c_str(),
        Num(f.busy.ownCores, 2).c_str(), Num(f.busy.otherCores, 2).c_str());
    std::printf("Event dispatcher: %s by default, %s with QT_NO_GLIB=1.\n",
                dispatcher(kProgram).c_str(), dispatcher("brenzolo, QT_NO_GLIB=1").c_str());
    std::printf("Bench time: %.0f s.\n\n## Goals\n\n%s\n## Figures beside the goals\n\n%s\n"
                "## Every series\n\n%s\n## Ticks\n\n%s\n## Quiet intervals\n\n%s",
                f.benchSeconds, goals.out.str().c_str(), figures.out.str().c_str(),
                all.out.str().c_str(), ticks.out.str().c_str(), quiet.out.str().c_str());

    // The files come after the printed report, and only for the paths that were given. Both are
    // made from the same figures as the tables.
    if (!args.csv.empty())
        WriteCsv(args.csv, f);
    if (!args.svg.empty())
        WriteSvg(args.svg, f);
}
