// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

#include "timed_drop.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace {

// Rounded up to the nanosecond, so that a wait of it never ends early.
timespec Span(double seconds)
{
    const double whole = std::floor(seconds);
    timespec at{time_t(whole), long(std::ceil((seconds - whole) * 1e9))};
    if (at.tv_nsec >= 1'000'000'000) {
        at.tv_nsec -= 1'000'000'000;
        ++at.tv_sec;
    }
    return at;
}

} // namespace

TimedDrop::TimedDrop(std::function<bool()> action) : action_(std::move(action)) {}

TimedDrop::~TimedDrop()
{
    if (thread_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        const std::uint64_t one = 1;
        while (::write(wake_, &one, sizeof one) < 0 && errno == EINTR) {
        }
        thread_.join();
    }
    if (timer_ >= 0)
        ::close(timer_);
    if (wake_ >= 0)
        ::close(wake_);
}

bool TimedDrop::Arm(double reading)
{
    std::unique_lock lock(mutex_);
    if (ranAt_)
        return false;
    // Without its thread the run still ends at the window's own tick, a
    // millisecond or two later.
    armed_ = std::isfinite(reading) && (thread_.joinable() || Start(lock));
    at_ = reading;
    if (timer_ >= 0)
        SetTimer(armed_ ? reading - kLead : NAN);
    return armed_;
}

pid_t TimedDrop::Thread()
{
    std::unique_lock lock(mutex_);
    if (!thread_.joinable())
        Start(lock);
    return tid_;
}

bool TimedDrop::Start(std::unique_lock<std::mutex> &lock)
{
    timer_ = ::timerfd_create(kClock, TFD_CLOEXEC | TFD_NONBLOCK);
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (timer_ >= 0 && wake_ >= 0) {
        // The signals the program handles go to its main thread, never here.
        sigset_t all, old;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &old);
        try {
            thread_ = std::thread([this] { Run(); });
        } catch (const std::system_error &) {
        }
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
    if (thread_.joinable()) {
        started_.wait(lock, [this] { return tid_ != 0; });
        return true;
    }
    for (int *fd : {&timer_, &wake_})
        if (*fd >= 0)
            ::close(std::exchange(*fd, -1));
    return false;
}

std::optional<double> TimedDrop::Disarm()
{
    std::lock_guard lock(mutex_);
    armed_ = false;
    if (timer_ >= 0)
        SetTimer(NAN);
    return std::exchange(ranAt_, std::nullopt);
}

std::optional<double> TimedDrop::RanAt() const
{
    std::lock_guard lock(mutex_);
    return ranAt_;
}

void TimedDrop::SetTimer(double reading)
{
    itimerspec spec{};
    if (!std::isnan(reading)) {
        // Set as a span from now, not as the reading itself: libfaketime,
        // under which the package's second build runs the tests, moves an
        // absolute timerfd by its offset even where it leaves the clock be,
        // and the drop would wait a year. The span is taken under the lock
        // and only wakes the thread early; the sleep-out after is absolute.
        // Zero would stop the timer: a moment already past is due at once.
        spec.it_value = Span(std::max(reading - clock_.Now(), 1e-9));
    }
    ::timerfd_settime(timer_, 0, &spec, nullptr);
}

bool TimedDrop::ACoreToSpare(const char *loadavg, int cores)
{
    // Read by hand: this runs in the last milliseconds of a run, where a
    // first sscanf would map pages of the C library the process never used.
    const char *at = loadavg;
    for (int field = 0; field < 3; ++field) {
        while (*at == ' ')
            ++at;
        if (*at == '\0')
            return false;
        while (*at != ' ' && *at != '\0')
            ++at;
    }
    while (*at == ' ')
        ++at;
    // Counted no further than one past the cores: more says no more.
    long running = 0;
    const char *digits = at;
    for (; *at >= '0' && *at <= '9'; ++at)
        running = std::min(running * 10 + (*at - '0'), long(cores) + 1);
    if (at == digits || *at != '/')
        return false;
    return running >= 1 && running < cores;
}

bool TimedDrop::MaySpin()
{
    // rtkit grants its priority with SCHED_RESET_ON_FORK beside the policy.
    const int policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
    if (policy == SCHED_FIFO || policy == SCHED_RR)
        return true;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return false;
    const int fd = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[128];
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0)
        return false;
    text[got] = '\0';
    return ACoreToSpare(text, CPU_COUNT(&allowed));
}

void TimedDrop::Run()
{
    // Named, so that top -H, ps -L and a look at its priority can tell it.
    pthread_setname_np(pthread_self(), kThreadName);
    {
        std::lock_guard lock(mutex_);
        tid_ = pid_t(::syscall(SYS_gettid));
    }
    started_.notify_all();
    // Asked once now, so that its first answer, at a run's end, finds its
    // code and data mapped already.
    MaySpin();
    pollfd waits[2] = {{timer_, POLLIN, 0}, {wake_, POLLIN, 0}};
    for (;;) {
        if (::poll(waits, 2, -1) < 0) {
            // No signal is let through, but a stop and a continue interrupt.
            if (errno == EINTR)
                continue;
            return;
        }
        std::uint64_t expired = 0;
        while (::read(timer_, &expired, sizeof expired) < 0 && errno == EINTR) {
        }
        std::unique_lock lock(mutex_);
        if (quit_)
            return;
        if (!armed_)
            continue;
        const double at = at_;
        const double left = at - clock_.Now();
        if (left > 0) {
            if (left > kLead) {
                // Armed anew for later while this wake was on its way.
                SetTimer(at - kLead);
                continue;
            }
            // The rest slept and spun out with the lock free, so that a STOP
            // or a close meanwhile never waits for it; it is looked at again
            // after.
            lock.unlock();
            if (MaySpin()) {
                clock_.SleepUntil(at - kSpunOut);
                while (clock_.Now() < at) {
                }
            } else {
                clock_.SleepUntil(at);
            }
            lock.lock();
            if (quit_)
                return;
            if (!armed_)
                continue;
            if (at_ != at) {
                SetTimer(at_ - kLead);
                continue;
            }
        }
        armed_ = false;
        const double now = clock_.Now();
        if (action_())
            ranAt_ = now;
    }
}
