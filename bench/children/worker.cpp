// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
//
// The timing workers: runs back to back, each a random short pause after the
// last, until the time given is up, each run printed as one record.
#include "child.h"

#include "form1.h"
#include "old_tick.h"
#include "recording_engine.h"
#include "short_slice.h"
#include "stamp.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <sched.h>
#include <unistd.h>

namespace {

// From the press of a click to its release.
constexpr int kClickMs = 80;

} // namespace

void PrintRun(const RunRecord &r)
{
    std::printf("run %d %lld %lld %lld %lld %d %lld %ld %lld %lld %lld\n", r.seconds,
                (long long)r.late, (long long)r.onError, (long long)r.cpu, (long long)r.wall,
                r.ticks, (long long)r.startToRts, r.switches, (long long)r.endWake,
                (long long)r.endQueued, (long long)r.endSleepFrom);
    std::fflush(stdout);
}

RunLoop::RunLoop(const ChildOptions &o)
    : o_(o), rng_(unsigned(getpid())), next_(rng_() % std::size(kRunLengths)),
      deadline_(NowNs() + std::int64_t(o.seconds * 1e9))
{
}

void RunLoop::Begin()
{
    QTimer::singleShot(200, this, [this] { Next(); });
}

void RunLoop::Ended(const RunRecord &record)
{
    // Out of the tick before anything else happens.
    QTimer::singleShot(0, this, [this, record] {
        PrintRun(record);
        QTimer::singleShot(30 + int(rng_() % 270), this, [this] { Next(); });
    });
}

void RunLoop::Next()
{
    const int seconds = o_.oneSecondRuns ? 1 : kRunLengths[next_++ % std::size(kRunLengths)];
    if (NowNs() + std::int64_t((seconds + 0.3) * 1e9) > deadline_) {
        QCoreApplication::exit(0);
        return;
    }
    StartRun(seconds);
}

namespace {

// A click on a button as the window system delivers one: a press posted to
// the window, and the release a person's click later, each stamped with the
// moment it was posted. A button acts on the release; a press handled at
// once before it (its repaint) is no part of the click's delay. Calls
// released with the moment the release was posted.
template <typename F> void PostClick(QPushButton &button, QObject &context, F released)
{
    QWindow *window = button.window()->windowHandle();
    const QPointF at = button.mapTo(button.window(), button.rect().center());
    const QPointF global = button.mapToGlobal(button.rect().center());
    const auto post = [window, at, global](QEvent::Type type) {
        const std::int64_t posted = NowNs();
        auto *event = new QMouseEvent(
            type, at, at, global, Qt::LeftButton,
            type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        event->setTimestamp(ulong(posted / 1'000'000));
        QCoreApplication::postEvent(window, event);
        return posted;
    };
    post(QEvent::MouseButtonPress);
    QTimer::singleShot(kClickMs, &context,
                       [post, released] { released(post(QEvent::MouseButtonRelease)); });
}

// The window as built, or its earlier 1 ms tick over its widgets. In the
// window as built the window's own START, tick and end do the work, and the
// bench only types in the box, clicks (a click posted to the window, as a
// person's comes), and reads the stamps.
class FormWorker final : public RunLoop {
public:
    explicit FormWorker(const ChildOptions &o)
        : RunLoop(o), form_(o.kind == RunKind::Form ? engine_ : spare_, clock_, NoDevices())
    {
        box_ = Child<QLineEdit>(form_, "Text1");
        start_ = Child<QPushButton>(form_, "Command1");
        display_ = Child<QLabel>(form_, "Label1");
        // Counted after the program's own handling of the same tick.
        if (o.kind == RunKind::Form) {
            QObject::connect(Child<QTimer>(form_, "Timer1"), &QTimer::timeout, this,
                             [this] { AfterTick(); });
        } else {
            old_ = std::make_unique<OldTickRun>(form_, engine_, clock_);
            old_->afterTick = [this] { AfterTick(); };
        }
        watchdog_.setSingleShot(true);
        QObject::connect(&watchdog_, &QTimer::timeout, this, [] {
            std::fprintf(stderr, "brenzolo_bench: START did not raise RTS\n");
            std::exit(2);
        });
        engine_.onChange = [this](RecordingEngine::Line line, bool on, std::int64_t at) {
            if (line != RecordingEngine::Line::Rts)
                return;
            if (on && starting_) {
                // Stopped, so that it wakes no run it is not needed in.
                watchdog_.stop();
                starting_ = false;
                running_ = true;
                if (clickPosted_)
                    record_.startToRts = at - clickPosted_;
            } else if (!on && running_) {
                End(at);
            }
        };
        form_.show();
        if (o.sched == "drop-rr")
            GiveTheDropRealtime(engine_);
    }

private:
    void StartRun(int seconds) override
    {
        box_->setText(BoxText(seconds, o_.boxLength));
        // START a moment later, as a person would: the repaint of a text just
        // typed is the typing's cost, not the run's.
        QTimer::singleShot(50, this, [this, seconds] { Start(seconds); });
    }

    void Start(int seconds)
    {
        record_ = RunRecord{};
        record_.seconds = seconds;
        ticks_ = 0;
        shown_ = 0;
        starting_ = true;
        clickPosted_ = 0;
        cpu0_ = ProcessCpuNs();
        switches0_ = ProcessSwitches();
        start0_ = NowNs();
        clock_.Arm();
        watchdog_.start(2000 + kClickMs);
        if (old_) {
            // START runs to its end inside the call.
            old_->Start();
        } else {
            // The run's cost is counted from the release, as from a click before.
            PostClick(*start_, *this, [this](std::int64_t posted) {
                clickPosted_ = posted;
                cpu0_ = ProcessCpuNs();
                switches0_ = ProcessSwitches();
                start0_ = posted;
            });
        }
    }

    // Each change of the elapsed text, as late as it came after the moment
    // the rounded seconds changed (tempo1 + n - 0.5 s for n shown).
    void AfterTick()
    {
        ++ticks_;
        const int shown = display_->text().toInt();
        if (!running_ || shown == shown_)
            return;
        const std::int64_t at = NowNs();
        shown_ = shown;
        std::printf("shown %lld\n",
                    (long long)(at - (clock_.armedNs() + shown * kSecond - kSecond / 2)));
    }

    void End(std::int64_t at)
    {
        // This tick is counted once the program is done with it.
        record_.End(at, start0_, cpu0_, switches0_, clock_.armedNs(), engine_.rtsOnNs(), ticks_ + 1,
                    clock_);
        running_ = false;
        Ended(record_);
    }

    RecordingEngine engine_;
    RecordingEngine spare_; // the window's own, left idle when the old tick runs
    StampingClock clock_;
    Form1 form_;
    std::unique_ptr<OldTickRun> old_;
    QTimer watchdog_;
    QLineEdit *box_ = nullptr;
    QPushButton *start_ = nullptr;
    QLabel *display_ = nullptr;
    bool starting_ = false, running_ = false;
    int ticks_ = 0, shown_ = 0;
    long switches0_ = 0;
    std::int64_t cpu0_ = 0, start0_ = 0, clickPosted_ = 0;
    RunRecord record_{};
};

// The baseline the old tick began from, with no window and no line: a bare
// 1 ms timer started and read the way the run starts and reads its own (start
// the timer, then read the clock), ending at its first tick at or after the
// target.
class BareWorker final : public RunLoop {
public:
    explicit BareWorker(const ChildOptions &o) : RunLoop(o)
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
    }

private:
    void StartRun(int seconds) override
    {
        record_ = RunRecord{};
        record_.seconds = seconds;
        cpu0_ = ProcessCpuNs();
        switches0_ = ProcessSwitches();
        timer_.start();
        t0_ = NowNs();
        target_ = t0_ + std::int64_t(seconds) * kSecond;
    }

    void Tick()
    {
        const std::int64_t now = NowNs();
        ++record_.ticks;
        if (now < target_)
            return;
        timer_.stop();
        record_.cpu = ProcessCpuNs() - cpu0_;
        record_.switches = ProcessSwitches() - switches0_;
        record_.wall = now - t0_;
        record_.late = now - target_;
        record_.onError = record_.late;
        Ended(record_);
    }

    QTimer timer_;
    long switches0_ = 0;
    std::int64_t cpu0_ = 0, t0_ = 0, target_ = 0;
    RunRecord record_{};
};

// What a priority would do for a run while every core is busy. "fifo" is
// SCHED_FIFO at priority 1 for the whole program, which a desktop user gets
// only through rtkit or an RLIMIT_RTPRIO; "drop-rr" is what the program asks
// of rtkit and a desktop's rtkit grants (GiveTheDropRealtime), with the
// short slice besides; "no-slice" is the window as built without the short
// slice that window/main.cpp asks for (short_slice.h), which the window's
// runs otherwise all get.
void AskForPriority(RunKind kind, const std::string &how)
{
    int result = 0;
    if (how == "fifo") {
        const sched_param param{1};
        result = sched_setscheduler(0, SCHED_FIFO, &param);
    } else if ((how.empty() || how == "drop-rr") && RunsTheWindow(kind)) {
        result = AskForAShortSlice() ? 0 : -1;
    }
    if (!how.empty() || RunsTheWindow(kind))
        std::printf("sched %s %s\n", how.empty() || how == "drop-rr" ? "short-slice" : how.c_str(),
                    result == 0 ? "granted" : std::strerror(errno));
}

} // namespace

int Worker(const ChildOptions &o)
{
    PrintDispatcher();
    AskForPriority(o.kind, o.sched);
    AsMainSetsUp(o.blinkingCaret);
    if (RunsTheWindow(o.kind)) {
        FormWorker worker(o);
        worker.Begin();
        return QApplication::exec();
    }
    BareWorker worker(o);
    worker.Begin();
    return QApplication::exec();
}
