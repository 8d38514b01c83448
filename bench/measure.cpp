// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
#include "measure.h"

#include "machine.h"
#include "procs.h"
#include "stamp.h"

#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sys/utsname.h>
#include <thread>
#include <unistd.h>

// Runs the bench's child processes and turns the records they print into one Figures struct. The
// phases that need a child share one path: spawn it, collect it, pick its output apart by the word
// that starts each record, and scale the nanoseconds to the units the figures use. The timing runs
// come from the list of series, which is handed to RunPhase twice, first with the machine left
// alone and then with a load beside the workers. Results are filed under a name, and a lookup of a
// name with no results gives an empty or NaN value instead of failing.
Args ReadArgs(int argc, char *argv[])
{
    Args a;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Holds i by reference, so taking a value also moves the loop past it: in "--workers 2"
        // the "2" is consumed here and is never read as an option of its own. An option that
        // stands last has no value to take and ends the program with status 2.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "brenzolo_bench: %s needs a value\n", arg.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--quick")
            a.quick = true;
        else if (arg == "--svg")
            a.svg = value();
        else if (arg == "--csv")
            a.csv = value();
        else if (arg == "--idle-seconds")
            a.idleSeconds = std::atof(value().c_str());
        else if (arg == "--busy-seconds")
            a.busySeconds = std::atof(value().c_str());
        else if (arg == "--workers")
            a.workers = std::atoi(value().c_str());
        else if (arg == "--startup-only")
            a.startupOnly = true;
        else {
            std::fprintf(
                stderr,
                "usage: brenzolo_bench [--quick] [--svg FILE] [--csv FILE]\n"
                "                      [--idle-seconds S] [--busy-seconds S] [--workers N]\n"
                "       brenzolo_bench --startup-only\n");
            std::exit(2);
        }
    }
    // Done after the loop, so --quick holds wherever it stands among the options. The times are
    // only capped, 210 s becoming 4 s while an asked-for 2 s stays, but the workers are set to 1
    // whatever was asked.
    if (a.quick) {
        a.idleSeconds = std::min(a.idleSeconds, 4.0);
        a.busySeconds = std::min(a.busySeconds, 4.0);
        a.workers = 1;
    }
    return a;
}

// Names must differ from each other, since RunPhase files the results under them, and a baseline
// must be spelled exactly as the name it points to. The strings used for both are therefore held
// once, in old, bare and sleep.
std::vector<Series> TheSeries(int workers)
{
    // Each count is kept at one or more, so no series drops out: 4 workers give w = 4, few = 2 and
    // 3 for the bare ones, while 1 worker would give 0 for few and for 1 * 3 / 4 without the
    // floor. Zero, a negative number or text that atoi reads as 0 also becomes 1.
    const int w = std::max(1, workers);
    const int few = std::max(1, w / 2);
    const std::string old = "brenzolo, old 1 ms tick";
    const std::string bare = "bare timer", sleep = "bare sleep";
    // Designated initializers have to follow the order of the members in Series. A member left out
    // keeps its default there: one worker, no colour and so no plot, no slack asked for.
    return {
        {.name = "brenzolo",
         .kind = RunKind::Form,
         .workers = w,
         .baseline = old,
         .color = "#d62728"},
        {.name = "brenzolo-switch",
         .kind = RunKind::Switch,
         .workers = w,
         .baseline = old,
         .color = "#2ca02c"},
        {.name = "brenzolo, the end's thread real-time",
         .kind = RunKind::Form,
         .workers = w,
         .baseline = old,
         .color = "#8c564b",
         .sched = "drop-rr"},
        {.name = "brenzolo-switch, the end's thread real-time",
         .kind = RunKind::Switch,
         .workers = w,
         .baseline = old,
         .color = "#e377c2",
         .sched = "drop-rr"},
        {.name = old,
         .kind = RunKind::FormOldTick,
         .workers = w,
         .baseline = bare,
         .color = "#7f7f7f"},
        {.name = bare,
         .kind = RunKind::Bare,
         .workers = std::max(1, w * 3 / 4),
         .color = "#1f77b4"},
        {.name = sleep,
         .kind = RunKind::BareSleep,
         .workers = std::max(1, w * 3 / 4),
         .color = "#9467bd"},
        {.name = "bare sleep, short slice",
         .kind = RunKind::BareSleep,
         .workers = w,
         .baseline = sleep,
         .sched = "short-slice"},
        {.name = "bare sleep, short slice, aimed 3 ms early",
         .kind = RunKind::BareSleep,
         .workers = w,
         .baseline = sleep,
         .sched = "short-slice-aimed"},
        {.name = "brenzolo, 32767-char box",
         .kind = RunKind::Form,
         .baseline = old,
         .boxLength = 32767},
        {.name = "brenzolo, 32767-char box, blinking caret",
         .kind = RunKind::Form,
         .baseline = old,
         .boxLength = 32767,
         .blinkingCaret = true},
        {.name = "brenzolo, QT_NO_GLIB=1", .kind = RunKind::Form, .baseline = old, .noGlib = true},
        {.name = "brenzolo, timer slack 1 µs",
         .kind = RunKind::Form,
         .baseline = old,
         .slackNs = 1000},
        {.name = "brenzolo, SCHED_FIFO 1", .kind = RunKind::Form, .baseline = old, .sched = "fifo"},
        {.name = "brenzolo, the end's sound played",
         .kind = RunKind::Form,
         .baseline = "brenzolo",
         .sound = true},
        {.name = "brenzolo, no short slice",
         .kind = RunKind::Form,
         .workers = few,
         .baseline = old,
         .color = "#ff7f0e",
         .sched = "no-slice"},
    };
}

// Looks up with find and not operator[], which would add an entry and cannot be used on a const
// map. The empty vector is static because a reference to it is returned.
const std::vector<Run> &Phase::Of(const std::string &series) const
{
    static const std::vector<Run> none;
    const auto it = runs.find(series);
    return it == runs.end() ? none : it->second;
}

// NaN marks a value a run does not have and is dropped here, so the result can be shorter than
// Of(series), and the same index in two fields need not be the same run.
std::vector<double> Phase::Field(const std::string &series, double Run::*field) const
{
    std::vector<double> v;
    for (const Run &r : Of(series))
        if (!std::isnan(r.*field))
            v.push_back(r.*field);
    return v;
}

// An interval that was not measured reads as 0 seconds with NaN CPU.
const Quiet &Figures::QuietOf(const std::string &name) const
{
    static const Quiet none;
    const auto it = quiet.find(name);
    return it == quiet.end() ? none : it->second;
}

// A case that was not measured has NaN rates and no costs.
const TickCase &Figures::TickOf(const std::string &name) const
{
    static const TickCase none;
    const auto it = ticks.find(name);
    return it == ticks.end() ? none : it->second;
}

// The higher of the two phases, or 0 if the series is in neither. The count test comes first
// because at throws on a name it lacks.
long Figures::PeakRssKbOf(const std::string &series) const
{
    long kb = 0;
    for (const Phase *p : {&idle, &busy})
        if (p->peakRssKb.count(series))
            kb = std::max(kb, p->peakRssKb.at(series));
    return kb;
}

namespace {

// User and system time together: 1.5 s of the one and 0.7 s of the other make 2.2.
double CpuSeconds(const rusage &u)
{
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// pulseaudio with a null sink, in a folder of its own, for the series that
// play the end's sound; ended by its destructor.
class BenchPulse {
public:
    // On failure nothing is thrown: server() stays empty and the phase goes on without a
    // PULSE_SERVER for its workers.
    BenchPulse()
    {
        // A writable array, since mkdtemp replaces the X's in place with the name it made.
        char dir[] = "/tmp/brenzolo-bench-pulse-XXXXXX";
        if (!mkdtemp(dir))
            return;
        dir_ = dir;
        const std::string socket = dir_ + "/native";
        daemon_ = Spawn("pulseaudio", "/usr/bin/pulseaudio",
                        {"-n", "-F", "/dev/null", "--daemonize=no", "--exit-idle-time=-1",
                         "--use-pid-file=no", "--system=no", "--realtime=no", "--high-priority=no",
                         "--log-level=error", "--load=module-null-sink sink_name=brenzolo",
                         "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket},
                        {"HOME=" + dir_, "XDG_RUNTIME_DIR=" + dir_});
        // The socket appears only once the daemon has loaded its protocol module, so it is polled
        // for, up to 100 times 50 ms, or 5 s. The loop ends the same way on success and on
        // timeout, which is why the socket is tested once more after it.
        for (int i = 0; i < 100 && access(socket.c_str(), F_OK) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (access(socket.c_str(), F_OK) == 0)
            server_ = "PULSE_SERVER=unix:" + socket;
        else
            std::fprintf(stderr, "brenzolo_bench: the bench's pulseaudio did not start\n");
    }
    ~BenchPulse()
    {
        // The daemon is ended and collected before its folder goes, since its socket and its home
        // are in there.
        if (daemon_.pid > 0) {
            kill(daemon_.pid, SIGTERM);
            Collect(daemon_);
        }
        if (!dir_.empty())
            std::filesystem::remove_all(dir_);
    }
    // A copy would end the same daemon and remove the same folder a second time.
    BenchPulse(const BenchPulse &) = delete;
    BenchPulse &operator=(const BenchPulse &) = delete;

    // PULSE_SERVER=..., or nothing if it did not start.
    std::string server() const { return server_; }

private:
    std::string dir_;
    std::string server_;
    Proc daemon_;
};

// All workers of all series run at once, and their output is read only after the last has ended,
// so the parsing costs the runs nothing.
Phase RunPhase(const std::string &name, const std::vector<Series> &series, double seconds,
               bool busy, bool oneSecondRuns)
{
    Phase phase;
    phase.name = name;
    // One server for however many series want sound, started only if one does. It lives until this
    // function returns, and so outlasts the workers that play through it.
    std::optional<BenchPulse> pulse;
    for (const Series &s : series)
        if (s.sound && !pulse)
            pulse.emplace();
    Proc burn;
    if (busy) {
        // Bounded by its own clock as well, should the bench not live to stop it.
        burn = SpawnChild("burn", {"burn", "--seconds", std::to_string(seconds + 10)});
        // Lets the load get going before the machine's first readings are taken.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    phase.loadBefore = LoadAverage();
    // These readings and the matching ones after Collect enclose the workers' whole lives,
    // start-up included, as their CPU time from rusage does.
    const auto [busy0, total0] = MachineTicks();
    const std::int64_t wall0 = NowNs();
    std::vector<Proc> procs;
    // Runs parallel to procs: owner[i] is the series procs[i] belongs to. The pointers lead into
    // the caller's vector, which must not change during the phase.
    std::vector<const Series *> owner;
    for (const Series &s : series)
        for (int w = 0; w < s.workers; ++w) {
            std::vector<std::string> args = {std::string(ChildFor(s.kind)), "--kind",
                                             std::string(Name(s.kind)),     "--seconds",
                                             std::to_string(seconds),       "--one-second-runs",
                                             oneSecondRuns ? "1" : "0"};
            if (s.boxLength)
                args.insert(args.end(), {"--box-length", std::to_string(s.boxLength)});
            // Tested against 0 and not for truth, since -1 is the value for not asked and 0 could
            // be asked for.
            if (s.slackNs >= 0)
                args.insert(args.end(), {"--slack-ns", std::to_string(s.slackNs)});
            if (s.blinkingCaret)
                args.insert(args.end(), {"--blinking-caret", "1"});
            if (!s.sched.empty())
                args.insert(args.end(), {"--sched", s.sched});
            std::vector<std::string> env;
            // pulse is set whenever a series has sound, by the loop at the top, but its server is
            // empty if the daemon did not come up.
            if (s.sound && !pulse->server().empty())
                env.push_back(pulse->server());
            if (s.noGlib)
                env.push_back("QT_NO_GLIB=1");
            procs.push_back(SpawnChild(s.name, args, env));
            owner.push_back(&s);
        }
    Collect(procs);
    const auto [busy1, total1] = MachineTicks();
    const double wall = (NowNs() - wall0) * 1e-9;
    phase.loadAfter = LoadAverage();
    double own = 0;
    for (const Proc &p : procs)
        own += CpuSeconds(p.usage);
    if (busy) {
        kill(burn.pid, SIGKILL);
        Collect(burn);
        // Its share of the runs' time: it ran half a second before them.
        const double lived = (NowNs() - burn.spawnedAt) * 1e-9;
        // Spreads the load's CPU time evenly over its life and takes the part that falls in the
        // runs: 1684 CPU-seconds over 210.5 s, with runs of 210 s, count as 1680.
        own += CpuSeconds(burn.usage) * std::min(1.0, wall / lived);
    }
    const double cores = double(sysconf(_SC_NPROCESSORS_ONLN));
    // Without progress in /proc/stat there is nothing to divide by, and both figures stay NaN. The
    // ticks are summed over all cores, so the busy share times the cores gives cores in use: 25%
    // of 8 is 2, and with 1.5 of them the bench's own, 0.5 is left for others. The floor at 0 is
    // for small differences between the two ways of counting.
    if (total1 > total0) {
        phase.ownCores = own / wall;
        phase.otherCores =
            std::max(0.0, (busy1 - busy0) / (total1 - total0) * cores - phase.ownCores);
    }
    for (std::size_t i = 0; i < procs.size(); ++i) {
        const Series &s = *owner[i];
        // Workers of one series add to the same vector. The entry is made even if no run was
        // recorded.
        auto &runs = phase.runs[s.name];
        for (const auto &r : Records(procs[i].out, "run")) {
            // Fields stand in the order PrintRun writes them, after the word "run" at 0. The first
            // nine are required; the last three may be absent and then take the defaults below.
            if (r.size() < 9)
                continue;
            // This run's own length in seconds, hiding the phase's wall. The per-second figures
            // divide by it: 0.02 s of CPU in a 10 s run is 0.002.
            const double wall = std::atof(r[5].c_str()) * 1e-9;
            const double startToRts = std::atof(r[7].c_str());
            const double endWake = r.size() > 9 ? std::atof(r[9].c_str()) : -1;
            const double endQueued = r.size() > 10 ? std::atof(r[10].c_str()) : -1;
            const double endSleepFrom = r.size() > 11 ? std::atof(r[11].c_str()) : 0;
            // Filled by position, so the order must match the members of Run. Negative times mean
            // not known and become NaN, except endSleepFrom: it may itself be negative, for a
            // sleep begun before the moment, so endWake decides whether it counts.
            runs.push_back(
                Run{std::atoi(r[1].c_str()), std::atof(r[2].c_str()) * 1e-6,
                    std::atof(r[3].c_str()) * 1e-6, std::atof(r[4].c_str()) * 1e-9 / wall, wall,
                    std::atof(r[6].c_str()) / wall, startToRts < 0 ? NAN : startToRts * 1e-6,
                    std::atof(r[8].c_str()) / wall, endWake < 0 ? NAN : endWake * 1e-6,
                    endWake < 0 || endQueued < 0 ? NAN : endQueued * 1e-6,
                    endWake < 0 ? NAN : endSleepFrom * 1e-6});
        }
        for (const auto &r : Records(procs[i].out, "shown"))
            if (r.size() >= 2)
                phase.shownLateMs[s.name].push_back(std::atof(r[1].c_str()) * 1e-6);
        // The largest single process of the series, not their sum.
        phase.peakRssKb[s.name] = std::max(phase.peakRssKb[s.name], procs[i].usage.ru_maxrss);
        phase.dispatcher[s.name] = FirstValue(procs[i].out, "dispatcher");
        for (const auto &r : Records(procs[i].out, "sched"))
            if (r.size() >= 3 && r[2] != "granted")
                std::fprintf(stderr, "brenzolo_bench: %s: %s not granted: %s\n", s.name.c_str(),
                             r[1].c_str(), r[2].c_str());
    }
    return phase;
}

// The child prints moments and the parent knows when it spawned it, so both must come from the
// same clock. A spawn at 5.00 s and a window shown at 5.12 s give 120 ms.
void StartOnce(bool emptyWindow, StartupFigures &s)
{
    Proc p = SpawnChild(emptyWindow ? "startup of an empty window" : "startup",
                        {"startup", "--empty-window", emptyWindow ? "1" : "0"});
    Collect(p);
    // A failed start leaves no sample, so there can be fewer samples than f.startups.
    if (Failed(p))
        return;
    const double t0 = double(p.spawnedAt);
    const auto at = [&](const char *tag) {
        return (std::atof(FirstValue(p.out, tag).c_str()) - t0) * 1e-6;
    };
    s.shownMs.push_back(at("shown"));
    s.appMs.push_back(at("app"));
    s.constructedMs.push_back(at("constructed"));
    s.peakRssKb = std::max(s.peakRssKb, p.usage.ru_maxrss);
}

// The real program, offscreen, on ports that name no device: what it holds
// once shown. It has no way to say when it is shown, so it is given a second,
// then ended as a desktop session ends it.
long RealProgramPeakRssKb()
{
    Proc p = Spawn("brenzolo", BRENZOLO_PROGRAM, {},
                   {"BRENZOLO_COM1=/nonexistent/brenzolo-bench-com1",
                    "BRENZOLO_COM2=/nonexistent/brenzolo-bench-com2"});
    std::this_thread::sleep_for(std::chrono::seconds(1));
    kill(p.pid, SIGTERM);
    Collect(p);
    // The peak over the process's whole life, known once it has been collected.
    return p.usage.ru_maxrss;
}

// The cases are returned, and the costs of single parts go into partsNs, both from the output of
// one child.
std::map<std::string, TickCase> TickCosts(double tickSeconds,
                                          std::map<std::string, double> &partsNs)
{
    Proc p = SpawnChild("ticks", {"ticks", "--tick-seconds", std::to_string(tickSeconds)});
    Collect(p);
    for (const auto &r : Records(p.out, "part"))
        if (r.size() >= 3)
            partsNs[r[1]] = std::atof(r[2].c_str());
    std::map<std::string, TickCase> cases;
    for (const auto &r : Records(p.out, "ticks")) {
        if (r.size() < 5)
            continue;
        TickCase c;
        // Left in nanoseconds: CPU over wall needs no scaling as both are in the same unit, while
        // the tick rate needs seconds, so 2000 ticks in 2e9 ns are 1000 per second.
        const double wall = std::atof(r[3].c_str());
        c.cpuPerSecond = std::atof(r[2].c_str()) / wall;
        c.ticksPerSecond = std::atof(r[4].c_str()) / (wall * 1e-9);
        // The rest of the record is one cost per field, as many as the child printed, from ns to
        // µs: 2500 becomes 2.5.
        for (std::size_t i = 5; i < r.size(); ++i)
            c.costUs.push_back(std::atof(r[i].c_str()) * 1e-3);
        cases[r[1]] = c;
    }
    return cases;
}

std::map<std::string, Quiet> QuietIntervals(double quietSeconds)
{
    Proc p = SpawnChild("idle", {"idle", "--quiet-seconds", std::to_string(quietSeconds)});
    Collect(p);
    std::map<std::string, Quiet> quiet;
    for (const auto &r : Records(p.out, "quiet")) {
        // The fields from 6 on name the timers, and there may be none.
        if (r.size() < 6)
            continue;
        Quiet q;
        q.seconds = std::atof(r[2].c_str());
        q.voluntary = std::atol(r[3].c_str());
        q.involuntary = std::atol(r[4].c_str());
        // Here the interval is already in seconds, unlike the wall time in TickCosts, so only the
        // CPU time is scaled.
        q.cpuPerSecond = std::atof(r[5].c_str()) * 1e-9 / q.seconds;
        for (std::size_t i = 6; i < r.size(); ++i)
            q.timers += (q.timers.empty() ? "" : ", ") + r[i];
        quiet[r[1]] = q;
    }
    return quiet;
}

} // namespace

void MeasureMachine(const Args &args, Figures &f)
{
    // Zeroed first, so that release is an empty string should uname fail.
    utsname host{};
    uname(&host);
    // Takes the load average before the bench has started any child, so it tells what the machine
    // was doing beforehand.
    f.machine = "brenzolo_bench" + std::string(args.quick ? " --quick" : "") + ": " +
                std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " cores (nproc), " + CpuModel() +
                ", Linux " + host.release + ", Qt " + qVersion() + ", load " + LoadAverage();
    std::printf("%s\n", f.machine.c_str());
    std::fflush(stdout);
}

void MeasureStartup(const Args &args, Figures &f)
{
    // The program and an empty window taking turns.
    f.startups = args.quick ? 2 : 12;
    // Alternating lets a slow drift of the machine, such as its caches warming, fall on both sides
    // about equally.
    for (int i = 0; i < f.startups; ++i) {
        StartOnce(false, f.program);
        StartOnce(true, f.emptyWindow);
    }
    f.realProgramRssKb = RealProgramPeakRssKb();
    std::printf("start-up measured\n");
    std::fflush(stdout);
}

void MeasureIdle(const Args &args, Figures &f)
{
    f.quiet = QuietIntervals(args.quick ? 0.5 : 3.0);
    std::printf("idle wake-ups measured\n");
    std::fflush(stdout);
}

void MeasureTicks(const Args &args, Figures &f)
{
    f.ticks = TickCosts(args.quick ? 0.3 : 2.0, f.partsNs);
    std::printf("tick costs measured\n");
    std::fflush(stdout);
}

void MeasureEngineOpen(const Args &args, Figures &f)
{
    Proc p = SpawnChild("open", {"open", "--seconds", args.quick ? "10" : "200"});
    Collect(p);
    for (const auto &r : Records(p.out, "open"))
        if (r.size() >= 3) {
            // Both times come from one record, so the same index in the two vectors is the same
            // open and close.
            f.engineOpenMs.push_back(std::atof(r[1].c_str()) * 1e-6);
            f.engineCloseMs.push_back(std::atof(r[2].c_str()) * 1e-6);
        }
    std::printf("the engine's open measured\n");
    std::fflush(stdout);
}

void MeasureRuns(const Args &args, Figures &f)
{
    // Stored before the phases start, since RunPhase keeps pointers into this vector while it
    // works.
    f.series = TheSeries(args.workers);
    // With the default of 4 workers this comes to 42 processes, and with 1 worker to 16, one for
    // each series.
    int processes = 0;
    for (const Series &s : f.series)
        processes += s.workers;
    std::printf("timing runs, idle: %.0f s, %d processes side by side\n", args.idleSeconds,
                processes);
    std::fflush(stdout);
    // A quick bench asks for one-second runs because a worker stops at the first length that no
    // longer fits its time, and with at most 4 s a longer one could end it early.
    f.idle = RunPhase("idle", f.series, args.idleSeconds, false, args.quick);
    std::printf("timing runs, every core busy: %.0f s\n", args.busySeconds);
    std::fflush(stdout);
    f.busy = RunPhase("busy", f.series, args.busySeconds, true, args.quick);
}
