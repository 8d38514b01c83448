// Where the run's times come from: a monotonic clock in seconds, so that a run
// is steady across midnight and across changes of the wall clock. Tests inject
// a clock of their own.
#pragma once

#include <chrono>

class Clock {
public:
    virtual ~Clock() = default;
    virtual double Now() const = 0;
};

class SteadyClock final : public Clock {
public:
    double Now() const override
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};
