// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

// The end of a run carried out on a thread that does nothing else: once the
// run's clock (CLOCK_BOOTTIME) reads the moment it was armed for, it runs its
// one action, the drop of RTS. However long the event loop is held (a label
// laid out, a sound server slow to answer, a core lost to a busy program
// between the loop's wake and its sleep), the load goes off at its moment.
//
// The thread is started by the first arming and sleeps in the kernel between
// runs, costing no wake-up. It is woken kLead before the moment and sleeps
// out the rest, as the window's tick does: an ordinary thread is let back onto
// a core sooner so with every core busy, and even a real-time one woken from
// a long sleep comes a few tenths of a millisecond late on an idle virtual
// machine, against a tenth from a short one (docs/performance.md, section 2).
// Where the thread is real-time, or a core is to spare beside it, it stays
// awake for the last kSpunOut of that, reading the clock: the drop then waits
// for no wake-up at all, not even the tenth of a millisecond a short sleep
// costs there, nor the half millisecond and more it costs in an emulated
// machine (docs/performance.md, section 2). That is a millisecond of one
// core, once a run. An ordinary thread that spun with every core taken would
// lose its core to whatever woke, a busy program's turn or the event loop's
// own tick, for a millisecond and more; there it sleeps to the moment.
#pragma once

#include "clock.h"

#include <condition_variable>
#include <ctime>
#include <functional>
#include <mutex>
#include <optional>
#include <sys/types.h>
#include <thread>

class TimedDrop {
public:
    static constexpr clockid_t kClock = SteadyClock::kId;
    static constexpr double kLead = 0.003;
    static constexpr double kSpunOut = 0.001;
    static constexpr const char *kThreadName = "rts drop";

    // action runs on the drop's thread, never beside Disarm; it says
    // whether it worked. One that failed is left to whoever finishes the run,
    // whose own drop meets the same failure and reports it.
    explicit TimedDrop(std::function<bool()> action);
    ~TimedDrop();
    TimedDrop(const TimedDrop &) = delete;
    TimedDrop &operator=(const TimedDrop &) = delete;

    // Runs the action once the clock reads `reading` (at once if it has);
    // arming again moves the moment. True if it will: not once the action
    // has run (a run whose line is off is over, and no edit of the box
    // brings it back), nor for a moment that is not finite, nor where the
    // thread could not be started.
    bool Arm(double reading);
    // Once it returns, the action is neither running nor due. Returns when
    // it ran, if it did since the last Disarm, and forgets it.
    std::optional<double> Disarm();
    // The reading at which the action ran and worked since the last Disarm.
    std::optional<double> RanAt() const;
    // The drop's thread, started now if it was not (as the first Arm does),
    // for a priority asked for it; 0 where it cannot be started.
    pid_t Thread();

    // Whether, by /proc/loadavg's count of the threads running or ready to
    // run (the fourth field's first number, the caller among them), each has
    // a core of the `cores` the caller may run on with one to spare, for a
    // thread that wakes meanwhile (the event loop's own tick). False for a
    // text that does not say.
    static bool ACoreToSpare(const char *loadavg, int cores);

private:
    // Starts the thread and waits for it to say its id; under mutex_.
    bool Start(std::unique_lock<std::mutex> &lock);
    void Run();
    // Sets the kernel's timer for `reading`, or stops it (NaN).
    void SetTimer(double reading);
    // Whether the last of the wait may be spun out here and now.
    static bool MaySpin();

    const SteadyClock clock_;
    std::function<bool()> action_;
    mutable std::mutex mutex_;
    std::condition_variable started_;
    // Under mutex_:
    bool armed_ = false;
    double at_ = 0.0;
    std::optional<double> ranAt_;
    bool quit_ = false;
    pid_t tid_ = 0;
    // A timerfd on kClock, and an eventfd that ends the thread.
    int timer_ = -1;
    int wake_ = -1;
    std::thread thread_;
};
