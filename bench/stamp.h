// The bench's clocks. Every stamp is a steady_clock reading in nanoseconds, the
// same monotonic clock the program's SteadyClock reads, so stamps taken in
// different processes of one bench compare directly.
#pragma once

#include "clock.h"

#include <chrono>
#include <cstdint>
#include <ctime>

inline std::int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline std::int64_t CpuNs(clockid_t which)
{
    timespec ts{};
    clock_gettime(which, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

inline std::int64_t ProcessCpuNs()
{
    return CpuNs(CLOCK_PROCESS_CPUTIME_ID);
}

// The program's own clock, reading for reading, that also keeps its last
// reading: right after START that reading is the run's tempo1, which the
// program keeps to itself inside the window.
class StampingClock final : public Clock {
public:
    double Now() const override
    {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        last_ = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
        return std::chrono::duration<double>(now).count();
    }
    std::int64_t lastNs() const { return last_; }

private:
    mutable std::int64_t last_ = 0;
};
