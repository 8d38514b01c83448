// brenzolo_bench: the program's timing figures, each beside its baseline from
// the same run of the bench, printed as one table. See docs/performance.md.
//
//   brenzolo_bench [--quick] [--svg FILE] [--csv FILE]
//                  [--idle-seconds S] [--busy-seconds S] [--workers N]
//   brenzolo_bench --startup-only
#include "children.h"
#include "stamp.h"
#include "stats.h"
#include "svg_plot.h"

#include <QtGlobal>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

// ---- child processes ----

struct Proc {
    std::string label;
    pid_t pid = -1;
    int fd = -1;
    std::string out;
    rusage usage{};
    int status = 0;
    std::int64_t spawnedAt = 0;
};

std::string SelfPath()
{
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    return std::string(buffer, std::size_t(n));
}

std::string Key(const std::string &assignment)
{
    return assignment.substr(0, assignment.find('='));
}

// The children's environment: ours, with an offscreen display unless the user
// chose a platform, and the extras given.
std::vector<std::string> ChildEnvironment(const std::vector<std::string> &extra)
{
    std::vector<std::string> env = extra;
    if (!std::getenv("QT_QPA_PLATFORM"))
        env.push_back("QT_QPA_PLATFORM=offscreen");
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        // Qt wants one, and says so on every start without it.
        const std::string dir = "/tmp/brenzolo-bench-runtime-" + std::to_string(getuid());
        mkdir(dir.c_str(), 0700);
        env.push_back("XDG_RUNTIME_DIR=" + dir);
    }
    for (char **e = environ; *e; ++e) {
        const std::string one = *e;
        bool overridden = false;
        for (const std::string &mine : env)
            overridden = overridden || Key(mine) == Key(one);
        if (!overridden)
            env.push_back(one);
    }
    return env;
}

Proc Spawn(const std::string &label, const std::string &program, std::vector<std::string> args,
           const std::vector<std::string> &extraEnv = {})
{
    Proc p;
    p.label = label;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        std::perror("pipe2");
        std::exit(1);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);

    args.insert(args.begin(), program);
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = ChildEnvironment(extraEnv);
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    p.spawnedAt = NowNs();
    const int error =
        posix_spawn(&p.pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    if (error != 0) {
        std::fprintf(stderr, "brenzolo_bench: cannot start %s: %s\n", program.c_str(),
                     std::strerror(error));
        std::exit(1);
    }
    p.fd = ends[0];
    return p;
}

Proc SpawnChild(const std::string &label, std::vector<std::string> args,
                const std::vector<std::string> &extraEnv = {})
{
    args.insert(args.begin(), "--child");
    return Spawn(label, SelfPath(), std::move(args), extraEnv);
}

// Reads every child's output to its end, then reaps each with its rusage.
void Collect(std::vector<Proc> &procs)
{
    for (;;) {
        std::vector<pollfd> fds;
        std::vector<Proc *> owners;
        for (Proc &p : procs)
            if (p.fd >= 0) {
                fds.push_back({p.fd, POLLIN, 0});
                owners.push_back(&p);
            }
        if (fds.empty())
            break;
        if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) {
            std::perror("poll");
            std::exit(1);
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (!fds[i].revents)
                continue;
            char buffer[65536];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                owners[i]->out.append(buffer, std::size_t(n));
            } else if (n == 0 || errno != EINTR) {
                close(owners[i]->fd);
                owners[i]->fd = -1;
            }
        }
    }
    for (Proc &p : procs) {
        wait4(p.pid, &p.status, 0, &p.usage);
        if (!(WIFEXITED(p.status) && WEXITSTATUS(p.status) == 0) && !WIFSIGNALED(p.status))
            std::fprintf(stderr, "brenzolo_bench: %s ended with status %d\n", p.label.c_str(),
                         p.status);
    }
}

void Collect(Proc &p)
{
    std::vector<Proc> one{std::move(p)};
    Collect(one);
    p = std::move(one.front());
}

bool Failed(const Proc &p)
{
    return !(WIFEXITED(p.status) && WEXITSTATUS(p.status) == 0);
}

std::vector<std::vector<std::string>> Records(const std::string &out, const std::string &tag)
{
    std::vector<std::vector<std::string>> records;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::vector<std::string> r;
        for (std::string w; words >> w;)
            r.push_back(w);
        if (!r.empty() && r[0] == tag)
            records.push_back(r);
    }
    return records;
}

std::string FirstValue(const std::string &out, const std::string &tag)
{
    const auto r = Records(out, tag);
    return r.empty() || r[0].size() < 2 ? std::string() : r[0][1];
}

// ---- the machine ----

std::string ReadFirstLine(const char *path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

std::string CpuModel()
{
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("model name", 0) == 0)
            return line.substr(line.find(':') + 2);
    return "?";
}

std::string LoadAverage()
{
    std::istringstream words(ReadFirstLine("/proc/loadavg"));
    std::string a, b, c;
    words >> a >> b >> c;
    return a + " " + b + " " + c;
}

// ---- the figures ----

struct Series {
    std::string name;     // as the tables and the plot call it
    std::string kind;     // the worker's kind (children.cpp)
    int boxLength = 0;    // the box padded with leading zeros to this many characters
    bool noGlib = false;  // QT_NO_GLIB=1: Qt's own event dispatcher instead of GLib's
    int workers = 1;      // processes running it side by side
    std::string baseline; // the series its ratios are taken against
    std::string color;    // in the plot; none: not plotted
    long slackNs = -1;    // PR_SET_TIMERSLACK
    bool blinkingCaret = false;
    std::string sched = {}; // a scheduling priority (children.cpp, AskForPriority)
};

struct Run {
    int seconds;
    double lateMs, onErrorMs, cpuPerSecond, wallS, ticksPerSecond;
};

struct Phase {
    std::string name;
    std::map<std::string, std::vector<Run>> runs;
    std::map<std::string, long> peakRssKb;
    std::map<std::string, std::string> dispatcher;
    std::string loadBefore, loadAfter;
    // Cores in use on average while the runs went on: by the bench's own
    // processes (workers and load), and by everything else on the machine.
    double ownCores = NAN, otherCores = NAN;
};

// The machine's busy and total time so far, from /proc/stat, in clock ticks.
std::pair<double, double> MachineTicks()
{
    std::istringstream words(ReadFirstLine("/proc/stat"));
    std::string cpu;
    double user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
    words >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal;
    const double busy = user + nice + system + irq + softirq + steal;
    return {busy, busy + idle + iowait};
}

double CpuSeconds(const rusage &u)
{
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

Phase RunPhase(const std::string &name, const std::vector<Series> &series, double seconds,
               bool busy, bool oneSecondRuns)
{
    Phase phase;
    phase.name = name;
    Proc burn;
    if (busy) {
        // Bounded by its own clock as well, should the bench not live to stop it.
        burn = SpawnChild("burn", {"burn", "--seconds", std::to_string(seconds + 10)});
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    phase.loadBefore = LoadAverage();
    const auto [busy0, total0] = MachineTicks();
    const std::int64_t wall0 = NowNs();
    std::vector<Proc> procs;
    std::vector<const Series *> owner;
    for (const Series &s : series)
        for (int w = 0; w < s.workers; ++w) {
            std::vector<std::string> args = {"worker",
                                             "--kind",
                                             s.kind,
                                             "--seconds",
                                             std::to_string(seconds),
                                             "--one-second-runs",
                                             oneSecondRuns ? "1" : "0"};
            if (s.boxLength)
                args.insert(args.end(), {"--box-length", std::to_string(s.boxLength)});
            if (s.slackNs >= 0)
                args.insert(args.end(), {"--slack-ns", std::to_string(s.slackNs)});
            if (s.blinkingCaret)
                args.insert(args.end(), {"--blinking-caret", "1"});
            if (!s.sched.empty())
                args.insert(args.end(), {"--sched", s.sched});
            std::vector<std::string> env;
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
        own += CpuSeconds(burn.usage) * std::min(1.0, wall / lived);
    }
    const double cores = double(sysconf(_SC_NPROCESSORS_ONLN));
    if (total1 > total0) {
        phase.ownCores = own / wall;
        phase.otherCores =
            std::max(0.0, (busy1 - busy0) / (total1 - total0) * cores - phase.ownCores);
    }
    for (std::size_t i = 0; i < procs.size(); ++i) {
        const Series &s = *owner[i];
        auto &runs = phase.runs[s.name];
        for (const auto &r : Records(procs[i].out, "run")) {
            if (r.size() < 7)
                continue;
            const double wall = std::atof(r[5].c_str()) * 1e-9;
            runs.push_back(Run{std::atoi(r[1].c_str()), std::atof(r[2].c_str()) * 1e-6,
                               std::atof(r[3].c_str()) * 1e-6,
                               std::atof(r[4].c_str()) * 1e-9 / wall, wall,
                               std::atof(r[6].c_str()) / wall});
        }
        phase.peakRssKb[s.name] = std::max(phase.peakRssKb[s.name], procs[i].usage.ru_maxrss);
        phase.dispatcher[s.name] = FirstValue(procs[i].out, "dispatcher");
        for (const auto &r : Records(procs[i].out, "sched"))
            if (r.size() >= 3 && r[2] != "granted")
                std::fprintf(stderr, "brenzolo_bench: %s: %s not granted: %s\n", s.name.c_str(),
                             r[1].c_str(), r[2].c_str());
    }
    return phase;
}

std::vector<double> Field(const std::vector<Run> &runs, double Run::*field)
{
    std::vector<double> v;
    for (const Run &r : runs)
        v.push_back(r.*field);
    return v;
}

struct Startup {
    std::vector<double> shownMs, appMs, constructedMs;
    long peakRssKb = 0;
};

Startup MeasureStartup(const std::string &kind, Startup s)
{
    Proc p = SpawnChild("startup " + kind, {"startup", "--kind", kind});
    Collect(p);
    if (Failed(p))
        return s;
    const double t0 = double(p.spawnedAt);
    const auto at = [&](const char *tag) {
        return (std::atof(FirstValue(p.out, tag).c_str()) - t0) * 1e-6;
    };
    s.shownMs.push_back(at("shown"));
    s.appMs.push_back(at("app"));
    s.constructedMs.push_back(at("constructed"));
    s.peakRssKb = std::max(s.peakRssKb, p.usage.ru_maxrss);
    return s;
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
    return p.usage.ru_maxrss;
}

struct TickCase {
    double cpuPerSecond = NAN, ticksPerSecond = NAN;
    std::vector<double> costUs;
};

std::map<std::string, TickCase> MeasureTicks(double tickSeconds,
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
        const double wall = std::atof(r[3].c_str());
        c.cpuPerSecond = std::atof(r[2].c_str()) / wall;
        c.ticksPerSecond = std::atof(r[4].c_str()) / (wall * 1e-9);
        for (std::size_t i = 5; i < r.size(); ++i)
            c.costUs.push_back(std::atof(r[i].c_str()) * 1e-3);
        cases[r[1]] = c;
    }
    return cases;
}

struct Quiet {
    double seconds = 0;
    long voluntary = 0, involuntary = 0;
    double cpuPerSecond = NAN;
    std::string timers;
};

std::map<std::string, Quiet> MeasureIdle(double quietSeconds)
{
    Proc p = SpawnChild("idle", {"idle", "--quiet-seconds", std::to_string(quietSeconds)});
    Collect(p);
    std::map<std::string, Quiet> quiet;
    for (const auto &r : Records(p.out, "quiet")) {
        if (r.size() < 6)
            continue;
        Quiet q;
        q.seconds = std::atof(r[2].c_str());
        q.voluntary = std::atol(r[3].c_str());
        q.involuntary = std::atol(r[4].c_str());
        q.cpuPerSecond = std::atof(r[5].c_str()) * 1e-9 / q.seconds;
        for (std::size_t i = 6; i < r.size(); ++i)
            q.timers += (q.timers.empty() ? "" : ", ") + r[i];
        quiet[r[1]] = q;
    }
    return quiet;
}

// Whose timers woke an idle window: the tick is a QTimer; the others are Qt's.
std::string QuietVerdict(const std::string &timers)
{
    if (timers.empty())
        return "met";
    if (timers.find("QTimer=") != std::string::npos)
        return "**missed**: a QTimer ticks";
    std::string whose;
    if (timers.find("QWidgetLineControl") != std::string::npos)
        whose += "the box's blinking caret";
    if (timers.find("QPMCache") != std::string::npos)
        whose += std::string(whose.empty() ? "" : ", ") + "Qt's pixmap cache ageing";
    return "tick timer: none; **missed** for Qt's own: " + (whose.empty() ? timers : whose);
}

// ---- the table ----

std::string Num(double v, int digits)
{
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

std::string Ratio(double a, double b)
{
    return b > 0 && !std::isnan(a) ? Num(a / b, 2) + "×" : "n/a";
}

// No figure (a smoke run too short for one) is neither met nor missed.
std::string Verdict(bool ok, std::initializer_list<double> figures = {})
{
    for (double f : figures)
        if (std::isnan(f))
            return "n/a";
    return ok ? "met" : "**missed**";
}

struct Table {
    std::ostringstream out;
    explicit Table(const std::vector<std::string> &headers)
    {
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
        out << "|";
        for (const std::string &c : cells)
            out << ' ' << c << " |";
        out << '\n';
    }
};

struct Args {
    bool quick = false;
    std::string svg, csv;
    double idleSeconds = 210, busySeconds = 180;
    int workers = 4;
    bool startupOnly = false;
};

Args ReadArgs(int argc, char *argv[])
{
    Args a;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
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
    if (a.quick) {
        a.idleSeconds = std::min(a.idleSeconds, 4.0);
        a.busySeconds = std::min(a.busySeconds, 4.0);
        a.workers = 1;
    }
    return a;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc > 2 && std::strcmp(argv[1], "--child") == 0)
        return RunChild(argc, argv);
    const Args args = ReadArgs(argc, argv);
    const std::int64_t benchStart = NowNs();

    utsname host{};
    uname(&host);
    std::printf("brenzolo_bench%s: %ld cores (nproc), %s, Linux %s, Qt %s, load %s\n",
                args.quick ? " --quick" : "", sysconf(_SC_NPROCESSORS_ONLN), CpuModel().c_str(),
                host.release, qVersion(), LoadAverage().c_str());
    std::fflush(stdout);

    // Start-up, the program and an empty window taking turns.
    const int startups = args.quick ? 2 : 12;
    Startup form, bare;
    for (int i = 0; i < startups; ++i) {
        form = MeasureStartup("form", form);
        bare = MeasureStartup("bare", bare);
    }
    const long realRssKb = RealProgramPeakRssKb();
    std::printf("start-up measured\n");
    std::fflush(stdout);
    if (args.startupOnly) {
        // For a display other than offscreen: QT_QPA_PLATFORM=xcb under xvfb-run.
        std::printf(
            "process start to window shown, median (max of %d): %.1f ms (%.1f ms), an empty "
            "window %.1f ms (%.1f ms); peak RSS %.1f MB, the program itself %.1f MB\n",
            startups, Median(form.shownMs), Max(form.shownMs), Median(bare.shownMs),
            Max(bare.shownMs), form.peakRssKb / 1024.0, realRssKb / 1024.0);
        return 0;
    }

    const auto quiet = MeasureIdle(args.quick ? 0.5 : 3.0);
    std::printf("idle wake-ups measured\n");
    std::fflush(stdout);

    std::map<std::string, double> parts;
    const auto ticks = MeasureTicks(args.quick ? 0.3 : 2.0, parts);
    std::printf("tick costs measured\n");
    std::fflush(stdout);

    const int w = std::max(1, args.workers);
    const int few = std::max(1, w / 2), one = 1;
    const std::vector<Series> series = {
        {"brenzolo", "form", 0, false, w, "bare timer", "#d62728"},
        {"bare timer", "bare", 0, false, std::max(1, w * 3 / 4), "", "#1f77b4"},
        {"brenzolo, 32767-char box", "form", 32767, false, one, "bare timer", ""},
        {"brenzolo, 32767-char box, blinking caret", "form", 32767, false, one, "bare timer", "",
         -1, true},
        {"brenzolo, QT_NO_GLIB=1", "form", 0, true, one, "bare timer", ""},
        {"brenzolo, timer slack 1 µs", "form", 0, false, one, "bare timer", "", 1000},
        {"bare timer + single shot at target", "bare-single-shot", 0, false, one, "bare timer", ""},
        {"bare timer, 0 ms in the last ms", "bare-last-ms", 0, false, one, "", ""},
        {"previous: 1 ms tick only", "form-plain", 0, false, few, "bare timer", "#7f7f7f"},
        {"proto: sleep out the last ms", "form-sleep-last-ms", 0, false, few, "bare timer",
         "#2ca02c"},
        {"proto: sleep out the last ms, slack 1 µs", "form-sleep-last-ms", 0, false, one,
         "bare timer", "", 1000},
        {"proto: SCHED_FIFO 1", "form", 0, false, one, "bare timer", "", -1, false, "fifo"},
        {"proto: 0.1 ms slice", "form", 0, false, one, "bare timer", "", -1, false, "slice"},
        {"proto: timerfd tick", "form-timerfd", 0, false, few, "bare timerfd", "#9467bd"},
        {"bare timerfd", "bare-timerfd", 0, false, one, "", ""},
    };
    int processes = 0;
    for (const Series &s : series)
        processes += s.workers;
    std::printf("timing runs, idle: %.0f s, %d processes side by side\n", args.idleSeconds,
                processes);
    std::fflush(stdout);
    const Phase idle = RunPhase("idle", series, args.idleSeconds, false, args.quick);
    std::printf("timing runs, every core busy: %.0f s\n", args.busySeconds);
    std::fflush(stdout);
    const Phase busy = RunPhase("busy", series, args.busySeconds, true, args.quick);

    // ---- report ----
    const auto runs = [](const Phase &p, const std::string &s) -> const std::vector<Run> & {
        static const std::vector<Run> none;
        const auto it = p.runs.find(s);
        return it == p.runs.end() ? none : it->second;
    };
    const auto late = [&](const Phase &p, const std::string &s) {
        return Field(runs(p, s), &Run::lateMs);
    };
    const auto onErr = [&](const Phase &p, const std::string &s) {
        return Field(runs(p, s), &Run::onErrorMs);
    };
    const auto cpu = [&](const Phase &p, const std::string &s) {
        return Field(runs(p, s), &Run::cpuPerSecond);
    };
    const auto tps = [&](const Phase &p, const std::string &s) {
        return Field(runs(p, s), &Run::ticksPerSecond);
    };
    const auto p99 = [](const std::vector<double> &v) { return Quantile(v, 0.99); };
    const auto pct = [](double v) { return Num(100 * v, 2) + "%"; };
    const auto medP99 = [&](const std::vector<double> &v) {
        return Ms(Median(v)) + " / " + Ms(p99(v));
    };

    Table goals({"figure", "goal", "brenzolo", "baseline", "ratio", "verdict"});
    const auto li = late(idle, "brenzolo"), lbi = late(idle, "bare timer");
    const auto lb = late(busy, "brenzolo"), lbb = late(busy, "bare timer");
    const std::string n =
        " (n " + std::to_string(li.size()) + " / " + std::to_string(lbi.size()) + ")";
    const std::string nb =
        " (n " + std::to_string(lb.size()) + " / " + std::to_string(lbb.size()) + ")";
    goals.Row({"end lateness, idle, median" + n, "≤ 0.5 ms", Ms(Median(li)), Ms(Median(lbi)),
               Ratio(Median(li), Median(lbi)), Verdict(Median(li) <= 0.5, {Median(li)})});
    goals.Row({"end lateness, idle, p99", "≤ 1.5 ms", Ms(p99(li)), Ms(p99(lbi)),
               Ratio(p99(li), p99(lbi)), Verdict(p99(li) <= 1.5, {p99(li)})});
    goals.Row(
        {"end lateness, idle, max", "", Ms(Max(li)), Ms(Max(lbi)), Ratio(Max(li), Max(lbi)), ""});
    goals.Row({"end lateness, every core busy, median" + nb, "", Ms(Median(lb)), Ms(Median(lbb)),
               Ratio(Median(lb), Median(lbb)), ""});
    goals.Row({"end lateness, every core busy, p99", "≤ 5 ms", Ms(p99(lb)), Ms(p99(lbb)),
               Ratio(p99(lb), p99(lbb)), Verdict(p99(lb) <= 5.0, {p99(lb)})});
    goals.Row({"end lateness, every core busy, max", "", Ms(Max(lb)), Ms(Max(lbb)),
               Ratio(Max(lb), Max(lbb)), ""});
    const auto interval = [](const std::vector<double> &a, const std::vector<double> &b, double q) {
        const auto [low, high] = RatioInterval(a, b, q);
        return std::isnan(low) ? std::string()
                               : " (90% interval " + Num(low, 2) + "–" + Num(high, 2) + "×)";
    };
    for (const Phase *p : {&idle, &busy}) {
        const auto a = late(*p, "brenzolo"), b = late(*p, "bare timer");
        goals.Row(
            {"end lateness ÷ bare timer's, " + p->name + ": median; p99", "≤ 1.2×", "", "",
             Ratio(Median(a), Median(b)) + interval(a, b, 0.5) + "; " + Ratio(p99(a), p99(b)) +
                 interval(a, b, 0.99),
             Verdict(Median(a) <= 1.2 * Median(b) && p99(a) <= 1.2 * p99(b), {p99(a), p99(b)})});
    }
    for (const Phase *p : {&idle, &busy}) {
        const auto o = onErr(*p, "brenzolo"), b = late(*p, "bare timer");
        goals.Row({"RTS-on duration error, " + p->name + ", p99 (median)", "≤ 2 ms",
                   Ms(p99(o)) + " (" + Ms(Median(o)) + ")", Ms(p99(b)) + " (" + Ms(Median(b)) + ")",
                   Ratio(p99(o), p99(b)), Verdict(p99(o) <= 2.0, {p99(o)})});
    }
    for (const auto &[name, label] :
         {std::pair{"brenzolo", "idle"},
          std::pair{"brenzolo, 32767-char box", "idle, 32767-char box"}}) {
        const auto c = cpu(idle, name), b = cpu(idle, "bare timer");
        goals.Row({std::string("CPU per second of run, ") + label + ", median (p99)",
                   "≤ 3% of a core", pct(Median(c)) + " (" + pct(p99(c)) + ")",
                   pct(Median(b)) + " (" + pct(p99(b)) + ")", Ratio(Median(c), Median(b)),
                   Verdict(p99(c) <= 0.03, {p99(c)})});
    }

    const auto tick = [&](const char *name) {
        return ticks.count(name) ? ticks.at(name) : TickCase{};
    };
    const TickCase tbare = tick("bare-timer");
    for (const char *name : {"box-short", "box-32767-nines", "box-32767-zero-padded"}) {
        const TickCase c = tick(name);
        goals.Row({std::string("one tick, ") + name + ": handling, median (p99); CPU per second",
                   "≤ 3% of a core",
                   Num(Median(c.costUs), 1) + " µs (" + Num(p99(c.costUs), 1) + " µs); " +
                       pct(c.cpuPerSecond) + " at " + Num(c.ticksPerSecond, 0) + " ticks/s",
                   Num(Median(tbare.costUs), 1) + " µs (" + Num(p99(tbare.costUs), 1) + " µs); " +
                       pct(tbare.cpuPerSecond) + " at " + Num(tbare.ticksPerSecond, 0) + " ticks/s",
                   Ratio(Median(c.costUs), Median(tbare.costUs)) + "; " +
                       Ratio(c.cpuPerSecond, tbare.cpuPerSecond),
                   Verdict(c.cpuPerSecond <= 0.03, {c.cpuPerSecond})});
    }

    const auto q = [&](const char *name) { return quiet.count(name) ? quiet.at(name) : Quiet{}; };
    const Quiet qbase = q("no-window");
    const auto wakeups = [](const Quiet &one) {
        // The one wake-up that ends each interval is the bench's own.
        return std::to_string(one.voluntary + one.involuntary - 1);
    };
    for (const char *name : {"window-before-any-run", "window-after-a-run", "window-after-stop"}) {
        const Quiet one = q(name);
        goals.Row({std::string("idle wake-ups of the main thread, ") + name + " (" +
                       Num(one.seconds, 1) + " s)",
                   "no timer wake-ups",
                   wakeups(one) + (one.timers.empty() ? "" : "; timer events: " + one.timers),
                   wakeups(qbase) + " (no window)", "", QuietVerdict(one.timers)});
    }

    goals.Row({"start-up: process start to window shown, median (max of " +
                   std::to_string(startups) + ")",
               "≤ 300 ms", Ms(Median(form.shownMs)) + " (" + Ms(Max(form.shownMs)) + ")",
               Ms(Median(bare.shownMs)) + " (" + Ms(Max(bare.shownMs)) + ")",
               Ratio(Median(form.shownMs), Median(bare.shownMs)),
               Verdict(Max(form.shownMs) <= 300)});
    goals.Row({"start-up: to QApplication made; to Form1 made (medians)", "",
               Ms(Median(form.appMs)) + "; " + Ms(Median(form.constructedMs)),
               Ms(Median(bare.appMs)) + "; " + Ms(Median(bare.constructedMs)), "", ""});
    const auto peakOf = [&](const std::string &name) {
        long kb = 0;
        for (const Phase *p : {&idle, &busy})
            if (p->peakRssKb.count(name))
                kb = std::max(kb, p->peakRssKb.at(name));
        return kb;
    };
    const long workerRss = peakOf("brenzolo"), bigRss = peakOf("brenzolo, 32767-char box");
    const long peak = std::max({form.peakRssKb, realRssKb, workerRss, bigRss});
    goals.Row({"peak RSS: start-up; build/window/brenzolo; after many runs; with a 32767-char box",
               "≤ 60 MB",
               Num(form.peakRssKb / 1024.0, 1) + "; " + Num(realRssKb / 1024.0, 1) + "; " +
                   Num(workerRss / 1024.0, 1) + "; " + Num(bigRss / 1024.0, 1) + " MB",
               Num(bare.peakRssKb / 1024.0, 1) + " MB (empty window)",
               Ratio(double(form.peakRssKb), double(bare.peakRssKb)), Verdict(peak <= 60 * 1024)});

    // Every series, the program as built, its baselines and the prototypes.
    Table all({"series", "processes", "idle: n", "end lateness median / p99",
               "÷ baseline (median, p99)", "busy: n", "end lateness median / p99",
               "÷ baseline (median, p99)", "RTS-on error p99 idle / busy",
               "CPU per s of run (idle)", "ticks per s (idle)"});
    for (const Series &s : series) {
        std::vector<std::string> row = {
            s.name + (s.baseline.empty() ? "" : " (baseline: " + s.baseline + ")"),
            std::to_string(s.workers)};
        for (const Phase *p : {&idle, &busy}) {
            const auto a = late(*p, s.name);
            row.push_back(std::to_string(a.size()));
            row.push_back(medP99(a));
            if (s.baseline.empty()) {
                row.push_back("");
            } else {
                const auto b = late(*p, s.baseline);
                row.push_back(Ratio(Median(a), Median(b)) + ", " + Ratio(p99(a), p99(b)));
            }
        }
        row.push_back(Ms(p99(onErr(idle, s.name))) + " / " + Ms(p99(onErr(busy, s.name))));
        row.push_back(pct(Median(cpu(idle, s.name))));
        row.push_back(Num(Median(tps(idle, s.name)), 0));
        all.Row(row);
    }

    Table tickTable({"tick", "handling median (p99)", "CPU per second ticking", "ticks per s"});
    for (const auto &[name, c] : ticks)
        tickTable.Row({name, Num(Median(c.costUs), 1) + " µs (" + Num(p99(c.costUs), 1) + " µs)",
                       pct(c.cpuPerSecond), Num(c.ticksPerSecond, 0)});
    for (const auto &[name, ns] : parts)
        tickTable.Row({"part: " + name, Num(ns / 1000.0, 2) + " µs", "", ""});

    Table quietTable(
        {"quiet interval", "seconds", "main-thread wake-ups", "CPU per second", "timer events"});
    for (const auto &[name, one] : quiet)
        quietTable.Row(
            {name, Num(one.seconds, 1), wakeups(one), pct(one.cpuPerSecond), one.timers});

    std::printf("\nMachine: %ld cores (nproc), %s; load average %s before the idle runs, %s after "
                "them; %s at the start of the busy runs (the bench's own load included).\n",
                sysconf(_SC_NPROCESSORS_ONLN), CpuModel().c_str(), idle.loadBefore.c_str(),
                idle.loadAfter.c_str(), busy.loadBefore.c_str());
    std::printf(
        "Cores in use on average (/proc/stat): idle runs %s by the bench, %s by other "
        "processes; busy runs %s by the bench (its load included), %s by other processes.\n",
        Num(idle.ownCores, 2).c_str(), Num(idle.otherCores, 2).c_str(),
        Num(busy.ownCores, 2).c_str(), Num(busy.otherCores, 2).c_str());
    std::printf("Event dispatcher: %s by default, %s with QT_NO_GLIB=1.\n",
                idle.dispatcher.count("brenzolo") ? idle.dispatcher.at("brenzolo").c_str() : "?",
                idle.dispatcher.count("brenzolo, QT_NO_GLIB=1")
                    ? idle.dispatcher.at("brenzolo, QT_NO_GLIB=1").c_str()
                    : "?");
    std::printf("Bench time: %.0f s.\n\n## Goals\n\n%s\n## Every series\n\n%s\n## Ticks\n\n%s\n"
                "## Quiet intervals\n\n%s",
                (NowNs() - benchStart) * 1e-9, goals.out.str().c_str(), all.out.str().c_str(),
                tickTable.out.str().c_str(), quietTable.out.str().c_str());

    if (!args.csv.empty()) {
        std::ofstream csv(args.csv);
        csv << "phase,series,seconds,late_ms,rts_on_error_ms,cpu_per_s,wall_s,ticks_per_s\n";
        for (const Phase *p : {&idle, &busy})
            for (const auto &[name, list] : p->runs)
                for (const Run &r : list)
                    csv << p->name << ",\"" << name << "\"," << r.seconds << ',' << r.lateMs << ','
                        << r.onErrorMs << ',' << r.cpuPerSecond << ',' << r.wallS << ','
                        << r.ticksPerSecond << '\n';
    }
    if (!args.svg.empty()) {
        std::vector<PlotSeries> plot;
        for (const Phase *p : {&idle, &busy})
            for (const Series &s : series)
                if (!s.color.empty())
                    plot.push_back(
                        {s.name + ", " + p->name, s.color, p == &busy, late(*p, s.name)});
        std::ofstream svg(args.svg);
        svg << EndLatenessSvg(
            "End lateness, " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) +
                " cores: idle (solid) and every core busy (dashed)",
            plot,
            {{0.5, "median goal, 0.5 ms"}, {1.5, "p99 goal, 1.5 ms"}, {5, "p99 goal, busy, 5 ms"}});
    }
    return 0;
}
