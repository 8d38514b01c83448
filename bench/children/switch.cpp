// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
//
// The command's timing worker: brenzolo-switch's run as built, SwitchRun with
// its own TimingControl, ControlLine, SerialControl and aimed tick, on a
// QCoreApplication made as cli/main.cpp makes it, over the recording engine
// and the stamping clock. Each run is a new SwitchRun started with its
// seconds, as each command is one; what it writes goes to /dev/null, as when
// the command's standard error is not a terminal.
#include "child.h"

#include "recording_engine.h"
#include "short_slice.h"
#include "stamp.h"
#include "switch_options.h"
#include "switch_run.h"
#include "terminal.h"

#include <QCoreApplication>
#include <QTimer>

#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

// The stamping clock, counting the run's readings: TimingControl reads it
// once at START (tempo1), once a tick, and once more after each sleep through
// a moment's last milliseconds, so the ticks are the readings less those. The run
// keeps its tick timer to itself.
class CountingClock final : public Clock {
public:
    explicit CountingClock(const StampingClock &clock) : clock_(clock) {}
    double Now() const override
    {
        ++readings_;
        return clock_.Now();
    }
    void SleepUntil(double reading) const override
    {
        ++sleeps_;
        clock_.SleepUntil(reading);
    }
    void Reset() { readings_ = sleeps_ = 0; }
    int Ticks() const { return readings_ - 1 - sleeps_; }

private:
    const StampingClock &clock_;
    mutable int readings_ = 0, sleeps_ = 0;
};

class SwitchWorker final : public RunLoop {
public:
    explicit SwitchWorker(const ChildOptions &o)
        : RunLoop(o), null_(::open("/dev/null", O_WRONLY | O_CLOEXEC)), terminal_(null_),
          counting_(clock_)
    {
        engine_.onChange = [this](RecordingEngine::Line line, bool on, std::int64_t at) {
            if (line != RecordingEngine::Line::Rts)
                return;
            if (on && starting_) {
                starting_ = false;
                running_ = true;
            } else if (!on && running_) {
                End(at);
            }
        };
    }
    ~SwitchWorker() override
    {
        run_.reset();
        ::close(null_);
    }
    SwitchWorker(const SwitchWorker &) = delete;
    SwitchWorker &operator=(const SwitchWorker &) = delete;
    void GiveTheDropRealtime() { ::GiveTheDropRealtime(engine_); }

private:
    void StartRun(int seconds) override
    {
        // The last run told its end before its record was printed.
        run_.reset();
        options_.seconds = QString::number(seconds);
        run_ = std::make_unique<SwitchRun>(engine_, counting_, NoDevices(), options_, terminal_);
        run_->OnEnded([](int status) {
            if (status != kRunEnded) {
                std::fprintf(stderr, "brenzolo_bench: the command's run ended with %d\n", status);
                std::exit(2);
            }
        });
        record_ = RunRecord{};
        record_.seconds = seconds;
        starting_ = true;
        counting_.Reset();
        clock_.Arm();
        cpu0_ = ProcessCpuNs();
        switches0_ = ProcessSwitches();
        start0_ = NowNs();
        if (const auto ended = run_->Start()) {
            std::fprintf(stderr, "brenzolo_bench: the command's run did not start: %d\n", *ended);
            std::exit(2);
        }
        if (starting_) {
            std::fprintf(stderr, "brenzolo_bench: the command's START did not raise RTS\n");
            std::exit(2);
        }
    }

    void End(std::int64_t at)
    {
        record_.End(at, start0_, cpu0_, switches0_, clock_.armedNs(), engine_.rtsOnNs(),
                    counting_.Ticks(), clock_);
        running_ = false;
        Ended(record_);
    }

    RecordingEngine engine_;
    StampingClock clock_;
    int null_;
    Terminal terminal_;
    CountingClock counting_;
    SwitchOptions options_;
    std::unique_ptr<SwitchRun> run_;
    bool starting_ = false, running_ = false;
    long switches0_ = 0;
    std::int64_t cpu0_ = 0, start0_ = 0;
    RunRecord record_{};
};

} // namespace

int Switch(int argc, char *argv[], const ChildOptions &o)
{
    // As cli/main.cpp asks, before any thread starts.
    const bool slice = AskForAShortSlice();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("brenzolo-switch"));
    PrintDispatcher();
    std::printf("sched short-slice %s\n", slice ? "granted" : "refused");
    SwitchWorker worker(o);
    if (o.sched == "drop-rr")
        worker.GiveTheDropRealtime();
    worker.Begin();
    return QCoreApplication::exec();
}
