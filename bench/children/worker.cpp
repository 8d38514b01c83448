#include "children.h"

#include "box_value.h"
#include "clock.h"
#include "elapsed_text.h"
#include "form1.h"
#include "prototypes.h"
#include "qt_serial_engine.h"
#include "quit_on_signals.h"
#include "recording_engine.h"
#include "stamp.h"
#include "timerfd_ticker.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEventLoop>
#include <QIcon>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <sched.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Options {
    std::string name;
    double seconds = 0;         // how long the child goes on
    double tickSeconds = 2;     // how long each case of "ticks" ticks
    double quietSeconds = 3;    // each quiet interval of "idle"
    std::string kind;           // a worker's or a start-up's: see FormWorker, BareWorker, Startup
    int boxLength = 0;          // pad the box with leading zeros to this length
    long slackNs = -1;          // PR_SET_TIMERSLACK, when given
    bool oneSecondRuns = false; // a smoke run's: every run 1 s long
    bool blinkingCaret = false; // Qt's own blinking caret, not the program's steady one
    std::string sched;          // "fifo" or "slice": a scheduling priority to ask for
};

Options ReadOptions(int argc, char *argv[])
{
    Options o;
    o.name = argv[2];
    for (int i = 3; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const char *value = argv[i + 1];
        if (key == "--seconds")
            o.seconds = std::atof(value);
        else if (key == "--tick-seconds")
            o.tickSeconds = std::atof(value);
        else if (key == "--quiet-seconds")
            o.quietSeconds = std::atof(value);
        else if (key == "--kind")
            o.kind = value;
        else if (key == "--box-length")
            o.boxLength = std::atoi(value);
        else if (key == "--slack-ns")
            o.slackNs = std::atol(value);
        else if (key == "--one-second-runs")
            o.oneSecondRuns = std::atoi(value) != 0;
        else if (key == "--blinking-caret")
            o.blinkingCaret = std::atoi(value) != 0;
        else if (key == "--sched")
            o.sched = value;
    }
    return o;
}

template <typename T> T *Child(QObject &parent, const char *name)
{
    T *object = parent.findChild<T *>(QString::fromLatin1(name));
    if (!object) {
        std::fprintf(stderr, "brenzolo_bench: no %s in Form1\n", name);
        std::exit(2);
    }
    return object;
}

QString BoxText(int seconds, int length)
{
    QString digits = QString::number(seconds);
    if (digits.size() < length)
        digits.prepend(QString(length - digits.size(), u'0'));
    return digits;
}

void PrintDispatcher()
{
    std::printf("dispatcher %s\n", QAbstractEventDispatcher::instance()->metaObject()->className());
}

// The application's settings that window/main.cpp makes and that change
// what is measured: the caret, which main.cpp keeps steady (a blinking caret
// repaints the whole box twice a second and wakes an idle window).
void AsMainSetsUp(bool blinkingCaret = false)
{
    QApplication::setCursorFlashTime(blinkingCaret ? 1000 : 0);
}

// Run lengths in seconds, a worker starting at its own place in the cycle:
// whole seconds, since the box takes no other, and short ones more often, so
// that a few minutes give a few hundred ends.
const int kLengths[] = {1, 2, 1, 3, 1, 4, 1, 5};

struct RunRecord {
    int seconds;
    std::int64_t late;    // RTS off (or the bare timer's end) minus tempo1 + N
    std::int64_t onError; // RTS off minus RTS on, minus N
    std::int64_t cpu;     // process CPU time from START to RTS off
    std::int64_t wall;    // START to RTS off
    int ticks;
};

void PrintRun(const RunRecord &r)
{
    std::printf("run %d %lld %lld %lld %lld %d\n", r.seconds, (long long)r.late,
                (long long)r.onError, (long long)r.cpu, (long long)r.wall, r.ticks);
    std::fflush(stdout);
}

// Runs back to back, each a random short pause after the last, until the time
// given is up. In the window as built ("form") the window's own START, tick
// and end do the work, and the bench only types in the box, clicks, and reads
// the stamps; "form-plain", "form-timerfd" and "form-sleep-last-ms" run a
// prototype instead (prototypes.h).
class FormWorker : public QObject {
public:
    explicit FormWorker(const Options &o)
        : o_(o), form_(o.kind == "form" ? engine_ : spare_, clock_, NoDevices),
          rng_(unsigned(getpid()))
    {
        box_ = Child<QLineEdit>(form_, "Text1");
        start_ = Child<QPushButton>(form_, "Command1");
        // Counted after the program's own handling of the same tick.
        if (o.kind == "form") {
            QObject::connect(Child<QTimer>(form_, "Timer1"), &QTimer::timeout, this,
                             [this] { ++ticks_; });
        } else {
            const ProtoTick how = o.kind == "form-timerfd"         ? ProtoTick::TimerFd
                                  : o.kind == "form-sleep-last-ms" ? ProtoTick::SleepLastMillisecond
                                                                   : ProtoTick::Plain;
            proto_ = std::make_unique<ProtoRun>(how, form_, engine_, clock_);
            proto_->afterTick = [this] { ++ticks_; };
        }
        engine_.onChange = [this](RecordingEngine::Line line, bool on, std::int64_t at) {
            if (line == RecordingEngine::Line::Rts && !on && running_)
                Ended(at);
        };
        next_ = rng_() % std::size(kLengths);
        deadline_ = NowNs() + std::int64_t(o.seconds * 1e9);
        form_.show();
    }

    void Begin()
    {
        QTimer::singleShot(200, this, [this] { Next(); });
    }

private:
    void Next()
    {
        const int seconds = o_.oneSecondRuns ? 1 : kLengths[next_++ % std::size(kLengths)];
        if (NowNs() + std::int64_t((seconds + 0.3) * 1e9) > deadline_) {
            QCoreApplication::exit(0);
            return;
        }
        box_->setText(BoxText(seconds, o_.boxLength));
        // START a moment later, as a person would: the repaint of a text just
        // typed is the typing's cost, not the run's.
        QTimer::singleShot(50, this, [this, seconds] { Start(seconds); });
    }

    void Start(int seconds)
    {
        record_ = RunRecord{seconds, 0, 0, 0, 0, 0};
        ticks_ = 0;
        cpu0_ = ProcessCpuNs();
        start0_ = NowNs();
        // START runs to its end inside the call.
        if (proto_)
            proto_->Start();
        else
            start_->click();
        running_ = true;
        tempo1_ = clock_.lastNs();
        if (!engine_.rts()) {
            std::fprintf(stderr, "brenzolo_bench: START did not raise RTS\n");
            std::exit(2);
        }
    }

    void Ended(std::int64_t at)
    {
        record_.cpu = ProcessCpuNs() - cpu0_;
        record_.wall = at - start0_;
        record_.late = at - (tempo1_ + std::int64_t(record_.seconds) * 1'000'000'000);
        record_.onError = at - engine_.rtsOnNs() - std::int64_t(record_.seconds) * 1'000'000'000;
        record_.ticks = ticks_ + 1; // this tick is counted once the program is done with it
        running_ = false;
        // Out of the tick before anything else happens.
        QTimer::singleShot(0, this, [this] {
            PrintRun(record_);
            QTimer::singleShot(30 + int(rng_() % 270), this, [this] { Next(); });
        });
    }

    Options o_;
    RecordingEngine engine_;
    RecordingEngine spare_; // the window's own, left idle when a prototype runs
    StampingClock clock_;
    Form1 form_;
    std::unique_ptr<ProtoRun> proto_;
    QLineEdit *box_ = nullptr;
    QPushButton *start_ = nullptr;
    std::mt19937 rng_;
    std::size_t next_ = 0;
    std::int64_t deadline_ = 0;
    bool running_ = false;
    std::int64_t cpu0_ = 0, start0_ = 0, tempo1_ = 0;
    int ticks_ = 0;
    RunRecord record_{};
};

// The baselines, with no window and no line: a bare 1 ms timer started and
// read the way the run starts and reads its own (start the timer, then read
// the clock), ending at its first tick at or after the target.
//   bare: a 1 ms Qt::PreciseTimer, as the window has.
//   bare-timerfd: a 1 ms timerfd.
//   bare-last-ms: the 1 ms Qt::PreciseTimer turned to 0 ms in the last
//     millisecond.
//   bare-single-shot: the 1 ms Qt::PreciseTimer with a single-shot
//     Qt::PreciseTimer at the target beside it.
class BareWorker : public QObject {
public:
    explicit BareWorker(const Options &o) : o_(o), rng_(unsigned(getpid()))
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        end_.setTimerType(Qt::PreciseTimer);
        end_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
        QObject::connect(&end_, &QTimer::timeout, this, [this] { Tick(); });
        QObject::connect(&ticker_, &TimerFdTicker::timeout, this, [this] { Tick(); });
        next_ = rng_() % std::size(kLengths);
        deadline_ = NowNs() + std::int64_t(o.seconds * 1e9);
    }

    void Begin()
    {
        QTimer::singleShot(200, this, [this] { Next(); });
    }

private:
    void Next()
    {
        const int seconds = o_.oneSecondRuns ? 1 : kLengths[next_++ % std::size(kLengths)];
        if (NowNs() + std::int64_t((seconds + 0.3) * 1e9) > deadline_) {
            QCoreApplication::exit(0);
            return;
        }
        record_ = RunRecord{seconds, 0, 0, 0, 0, 0};
        cpu0_ = ProcessCpuNs();
        if (o_.kind == "bare-timerfd") {
            ticker_.start();
        } else {
            timer_.setInterval(1);
            timer_.start();
            if (o_.kind == "bare-single-shot")
                end_.start(seconds * 1000);
        }
        t0_ = NowNs();
        target_ = t0_ + std::int64_t(seconds) * 1'000'000'000;
    }

    void Tick()
    {
        const std::int64_t now = NowNs();
        ++record_.ticks;
        if (now < target_) {
            if (o_.kind == "bare-last-ms") {
                const int interval = target_ - now < 1'000'000 ? 0 : 1;
                if (timer_.interval() != interval)
                    timer_.setInterval(interval);
            }
            return;
        }
        timer_.stop();
        end_.stop();
        ticker_.stop();
        record_.cpu = ProcessCpuNs() - cpu0_;
        record_.wall = now - t0_;
        record_.late = now - target_;
        record_.onError = record_.late;
        QTimer::singleShot(0, this, [this] {
            PrintRun(record_);
            QTimer::singleShot(30 + int(rng_() % 270), this, [this] { Next(); });
        });
    }

    Options o_;
    QTimer timer_, end_;
    TimerFdTicker ticker_;
    std::mt19937 rng_;
    std::size_t next_ = 0;
    std::int64_t deadline_ = 0, cpu0_ = 0, t0_ = 0, target_ = 0;
    RunRecord record_{};
};

// What a priority would do for a run while every core is busy. "fifo" is
// SCHED_FIFO at priority 1, which a desktop user gets only through rtkit or
// an RLIMIT_RTPRIO; "slice" keeps SCHED_OTHER and asks for a 0.1 ms slice
// (Linux 6.12 and later), so that the waking tick preempts sooner.
void AskForPriority(const std::string &how)
{
    if (how.empty())
        return;
    int result = -1;
    if (how == "fifo") {
        const sched_param param{1};
        result = sched_setscheduler(0, SCHED_FIFO, &param);
    } else if (how == "slice") {
        // As linux/sched/types.h has it, which cannot be included beside
        // <sched.h>.
        struct {
            std::uint32_t size, sched_policy;
            std::uint64_t sched_flags;
            std::int32_t sched_nice;
            std::uint32_t sched_priority;
            std::uint64_t sched_runtime, sched_deadline, sched_period;
            std::uint32_t sched_util_min, sched_util_max;
        } attr{};
        attr.size = sizeof attr;
        attr.sched_policy = SCHED_OTHER;
        attr.sched_runtime = 100'000;
        result = int(syscall(SYS_sched_setattr, 0, &attr, 0));
    }
    std::printf("sched %s %s\n", how.c_str(), result == 0 ? "granted" : std::strerror(errno));
}

int Worker(const Options &o)
{
    PrintDispatcher();
    AskForPriority(o.sched);
    AsMainSetsUp(o.blinkingCaret);
    if (o.kind.rfind("form", 0) == 0) {
        FormWorker worker(o);
        worker.Begin();
        return QApplication::exec();
    }
    BareWorker worker(o);
    worker.Begin();
    return QApplication::exec();
}

// Stamps a tick's handling: the filter sees the event that carries the tick
// (a QTimerEvent for QTimer, a socket activation for the timerfd) before it
// becomes timeout(), and End, connected after the program's own slot, sees the
// end of the program's handling.
class TickStamps : public QObject {
public:
    TickStamps(QObject *carrier, QEvent::Type type) : carrier_(carrier), type_(type)
    {
        carrier->installEventFilter(this);
    }
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (object == carrier_ && event->type() == type_)
            begin_ = NowNs();
        return false;
    }
    void End()
    {
        if (begin_)
            costs.push_back(NowNs() - begin_);
        begin_ = 0;
    }
    std::vector<std::int64_t> costs;

private:
    QObject *carrier_;
    QEvent::Type type_;
    std::int64_t begin_ = 0;
};

void Wait(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

// One record: how long each tick's handling took, and what ticking costs the
// process per second, for a case of the box.
void PrintTicks(const std::string &label, const std::vector<std::int64_t> &costs, std::int64_t cpu,
                std::int64_t wall)
{
    std::printf("ticks %s %lld %lld %zu", label.c_str(), (long long)cpu, (long long)wall,
                costs.size());
    for (std::int64_t c : costs)
        std::printf(" %lld", (long long)c);
    std::printf("\n");
    std::fflush(stdout);
}

// What the parts of one tick cost on their own, each the median of many calls.
template <typename F> void PrintPart(const char *label, F &&part)
{
    std::vector<std::int64_t> each;
    for (int i = 0; i < 400; ++i) {
        const std::int64_t t0 = NowNs();
        part();
        each.push_back(NowNs() - t0);
    }
    std::sort(each.begin(), each.end());
    std::printf("part %s %lld\n", label, (long long)each[each.size() / 2]);
}

int Ticks(const Options &o)
{
    PrintDispatcher();
    AsMainSetsUp();
    RecordingEngine engine, plainEngine, fdEngine, sleepEngine;
    StampingClock clock;
    Form1 form(engine, clock, NoDevices);
    ProtoRun plainRun(ProtoTick::Plain, form, plainEngine, clock);
    ProtoRun fdRun(ProtoTick::TimerFd, form, fdEngine, clock);
    ProtoRun sleepRun(ProtoTick::SleepLastMillisecond, form, sleepEngine, clock);
    form.show();
    Wait(0.3);
    auto *box = Child<QLineEdit>(form, "Text1");
    auto *start = Child<QPushButton>(form, "Command1");
    auto *stop = Child<QPushButton>(form, "Command2");
    auto *timer1 = Child<QTimer>(form, "Timer1");
    TickStamps stamps(timer1, QEvent::Timer);
    QObject::connect(timer1, &QTimer::timeout, &stamps, [&stamps] { stamps.End(); });
    TickStamps plainStamps(plainRun.tickCarrier(), plainRun.tickEvent());
    plainRun.afterTick = [&plainStamps] { plainStamps.End(); };
    TickStamps fdStamps(fdRun.tickCarrier(), fdRun.tickEvent());
    fdRun.afterTick = [&fdStamps] { fdStamps.End(); };
    TickStamps sleepStamps(sleepRun.tickCarrier(), sleepRun.tickEvent());
    sleepRun.afterTick = [&sleepStamps] { sleepStamps.End(); };

    struct Case {
        std::string label;
        QString text;
    };
    const std::vector<Case> cases = {
        {"box-short", QStringLiteral("3600")},
        {"box-32767-nines", QString(32767, u'9')},
        {"box-32767-zero-padded", BoxText(3600, 32767)},
    };
    struct Way {
        std::string prefix;
        TickStamps &stamps;
        std::function<void()> start, stop;
        bool allCases;
        bool blinkingCaret;
    };
    const auto clickStart = [start] { start->click(); };
    const auto clickStop = [stop] { stop->click(); };
    const std::vector<Way> ways = {
        {"", stamps, clickStart, clickStop, true, false},
        {"blinking-caret-", stamps, clickStart, clickStop, true, true},
        {"plain-", plainStamps, [&] { plainRun.Start(); }, [&] { plainRun.Stop(); }, false, false},
        {"timerfd-", fdStamps, [&] { fdRun.Start(); }, [&] { fdRun.Stop(); }, false, false},
        {"sleep-last-ms-", sleepStamps, [&] { sleepRun.Start(); }, [&] { sleepRun.Stop(); }, false,
         false},
    };
    for (const Way &way : ways) {
        // A focused box blinks its caret, and repaints its whole text to do it.
        AsMainSetsUp(way.blinkingCaret);
        // The caret takes the flash time when the box gains focus.
        box->clearFocus();
        box->setFocus();
        for (const Case &c : cases) {
            if (!way.allCases && c.label != "box-short")
                continue;
            box->setText(c.text);
            if (box->text() != c.text) {
                std::fprintf(stderr, "brenzolo_bench: the box did not take %s\n", c.label.c_str());
                return 2;
            }
            // The repaint of a text just typed is the typing's cost, not the
            // ticks'.
            Wait(0.3);
            way.stamps.costs.clear();
            const std::int64_t cpu0 = ProcessCpuNs(), wall0 = NowNs();
            way.start();
            Wait(o.tickSeconds);
            way.stop();
            PrintTicks(way.prefix + c.label, way.stamps.costs, ProcessCpuNs() - cpu0,
                       NowNs() - wall0);
            Wait(0.2);
        }
    }

    // The baselines: a bare timer of each kind in the same process, its slot
    // empty, with the box short again.
    AsMainSetsUp();
    box->clearFocus();
    box->setFocus();
    box->setText(QStringLiteral("3600"));
    Wait(0.2);
    for (bool timerFd : {false, true}) {
        QTimer bare;
        bare.setTimerType(Qt::PreciseTimer);
        bare.setInterval(1);
        TimerFdTicker bareFd;
        QObject *carrier = timerFd ? static_cast<QObject *>(bareFd.findChild<QSocketNotifier *>())
                                   : static_cast<QObject *>(&bare);
        TickStamps bareStamps(carrier, timerFd ? QEvent::SockAct : QEvent::Timer);
        QObject::connect(&bare, &QTimer::timeout, &bareStamps, [&] { bareStamps.End(); });
        QObject::connect(&bareFd, &TimerFdTicker::timeout, &bareStamps, [&] { bareStamps.End(); });
        const std::int64_t cpu0 = ProcessCpuNs(), wall0 = NowNs();
        timerFd ? bareFd.start() : bare.start();
        Wait(o.tickSeconds);
        bare.stop();
        bareFd.stop();
        PrintTicks(timerFd ? "bare-timerfd" : "bare-timer", bareStamps.costs, ProcessCpuNs() - cpu0,
                   NowNs() - wall0);
    }

    for (const Case &c : cases) {
        const QString text = c.text;
        const QString shared = text;
        // A copy of its own, as the box's text would be once edited.
        const QString other(text.constData(), text.size());
        volatile double sink = 0;
        PrintPart(("BoxValue-" + c.label).c_str(), [&] { sink = BoxValue(text); });
        PrintPart(("compare-equal-copy-" + c.label).c_str(), [&] { sink = text == other; });
        PrintPart(("compare-shared-" + c.label).c_str(), [&] { sink = text == shared; });
        box->setText(text);
        PrintPart(("EntryText-" + c.label).c_str(), [&] { sink = form.EntryText().size(); });
    }
    volatile int sink = 0;
    PrintPart("ElapsedText", [&] { sink = ElapsedText(1234.4).size(); });
    std::fflush(stdout);
    return 0;
}

// Counts, over a quiet interval, what wakes the main thread: its context
// switches (each sleep in poll that ends is one), and the timer events the
// application delivers, by the class of their receiver.
class EventCounter : public QObject {
public:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::Timer)
            ++timers[QString::fromLatin1(object->metaObject()->className())];
        return false;
    }
    QMap<QString, int> timers;
};

void Quiet(const char *label, double seconds, EventCounter &counter)
{
    counter.timers.clear();
    QEventLoop loop;
    rusage before{}, after{};
    getrusage(RUSAGE_THREAD, &before);
    const std::int64_t cpu0 = ProcessCpuNs();
    // Ended from another thread, so that no timer of the main thread's own is
    // part of what is counted; the one wake-up that ends it is.
    std::thread ender([&loop, seconds] {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    loop.exec();
    getrusage(RUSAGE_THREAD, &after);
    const std::int64_t cpu = ProcessCpuNs() - cpu0;
    ender.join();
    std::printf("quiet %s %.3f %ld %ld %lld", label, seconds, after.ru_nvcsw - before.ru_nvcsw,
                after.ru_nivcsw - before.ru_nivcsw, (long long)cpu);
    for (auto it = counter.timers.cbegin(); it != counter.timers.cend(); ++it)
        std::printf(" %s=%d", qPrintable(it.key()), it.value());
    std::printf("\n");
    std::fflush(stdout);
}

int Idle(const Options &o)
{
    PrintDispatcher();
    EventCounter counter;
    qApp->installEventFilter(&counter);
    {
        // The floor: an application with no window at all.
        Wait(0.3);
        Quiet("no-window", o.quietSeconds, counter);
    }
    AsMainSetsUp();
    RecordingEngine engine;
    StampingClock clock;
    Form1 form(engine, clock, NoDevices);
    form.show();
    Wait(0.5);
    Quiet("window-before-any-run", o.quietSeconds, counter);

    auto *box = Child<QLineEdit>(form, "Text1");
    auto *start = Child<QPushButton>(form, "Command1");
    auto *stop = Child<QPushButton>(form, "Command2");
    bool ended = false;
    box->setText(QStringLiteral("1"));
    start->click();
    // Set after START, so that only the run's end counts.
    engine.onChange = [&ended](RecordingEngine::Line line, bool on, std::int64_t) {
        if (line == RecordingEngine::Line::Rts && !on)
            ended = true;
    };
    while (!ended)
        Wait(0.1);
    Wait(0.5);
    Quiet("window-after-a-run", o.quietSeconds, counter);

    // For contrast, and as a check that the count sees ticks at all.
    box->setText(QStringLiteral("3600"));
    start->click();
    Wait(0.2);
    Quiet("window-while-timing", std::min(1.0, o.quietSeconds), counter);
    stop->click();
    Wait(0.3);
    Quiet("window-after-stop", o.quietSeconds, counter);

    // The longest text the box holds, with the caret steady, then blinking as
    // Qt has it by default; then the short box with a blinking caret, and
    // with no focus at all.
    box->setText(QString(32767, u'9'));
    Wait(0.5);
    Quiet("window-32767-box", o.quietSeconds, counter);
    AsMainSetsUp(true);
    // The caret takes the flash time when the box gains focus.
    box->clearFocus();
    box->setFocus();
    Wait(0.5);
    Quiet("window-32767-box-blinking-caret", o.quietSeconds, counter);
    box->setText(QString());
    Wait(0.5);
    Quiet("window-blinking-caret", o.quietSeconds, counter);
    box->clearFocus();
    Wait(0.5);
    Quiet("window-box-unfocused", o.quietSeconds, counter);
    AsMainSetsUp();

    // A prototype stopped after a run: no wake-up of its own either.
    RecordingEngine fdEngine;
    ProtoRun fdRun(ProtoTick::TimerFd, form, fdEngine, clock);
    box->setText(QStringLiteral("1"));
    fdRun.Start();
    Wait(1.3);
    Quiet("timerfd-after-a-run", o.quietSeconds, counter);
    return 0;
}

// Shown: the window has been exposed and the paint of that expose is done (the
// zero timer runs once the expose's event has been handled).
class ShownWatch : public QObject {
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && !exposed_) {
            exposed_ = NowNs();
            QTimer::singleShot(0, this, [this] {
                std::printf("exposed %lld\nshown %lld\n", (long long)exposed_, (long long)NowNs());
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return false;
    }

private:
    std::int64_t exposed_ = 0;
};

// As window/main.cpp starts the program, with the real engine (which opens
// nothing until START, and START never comes); "bare" shows an empty window
// of the same size instead. The real program's peak memory is measured on the
// real program (main.cpp, RealProgramPeakRssKb).
int Startup(int argc, char *argv[], const Options &o)
{
    QApplication app(argc, argv);
    std::printf("app %lld\n", (long long)NowNs());
    ShownWatch watch;
    if (o.kind == "bare") {
        QWidget window;
        window.resize(330, 250);
        window.winId();
        window.windowHandle()->installEventFilter(&watch);
        window.show();
        std::printf("constructed %lld\n", (long long)NowNs());
        return QApplication::exec();
    }
    QApplication::setApplicationName(QStringLiteral("brenzolo"));
    QGuiApplication::setDesktopFileName(QStringLiteral("brenzolo"));
    // The program's own icon is a resource of its executable, not of the
    // window library; the theme is searched the same way.
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("brenzolo")));
    AsMainSetsUp();
    const QuitOnSignals quitOnSignals({SIGINT, SIGTERM, SIGHUP});
    QtSerialEngine engine;
    const SteadyClock clock;
    Form1 form(engine, clock);
    std::printf("constructed %lld\n", (long long)NowNs());
    form.winId();
    form.windowHandle()->installEventFilter(&watch);
    form.show();
    return QApplication::exec();
}

// Every core busy, at the bench's own priority, until the time is up even if
// nobody stops it.
int Burn(const Options &o)
{
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    const std::int64_t deadline = NowNs() + std::int64_t(o.seconds * 1e9);
    std::vector<std::thread> threads;
    for (long i = 0; i < cores; ++i)
        threads.emplace_back([deadline] {
            volatile std::uint64_t sink = 0;
            while (NowNs() < deadline)
                for (int k = 0; k < 10000; ++k)
                    sink = sink + k;
        });
    for (auto &t : threads)
        t.join();
    return 0;
}

} // namespace

int RunChild(int argc, char *argv[])
{
    // A child never outlives the bench that started it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const Options o = ReadOptions(argc, argv);
    if (o.slackNs >= 0)
        prctl(PR_SET_TIMERSLACK, o.slackNs);
    if (o.name == "burn")
        return Burn(o);
    if (o.name == "startup")
        return Startup(argc, argv, o);

    QApplication app(argc, argv);
    if (o.name == "worker")
        return Worker(o);
    if (o.name == "ticks")
        return Ticks(o);
    if (o.name == "idle")
        return Idle(o);
    std::fprintf(stderr, "brenzolo_bench: no child %s\n", o.name.c_str());
    return 2;
}
