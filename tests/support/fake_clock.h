#pragma once

#include "clock.h"

class FakeClock final : public Clock {
public:
    double Now() const override { return now; }
    void Advance(double seconds) { now += seconds; }

    double now = 1000.0;
};
