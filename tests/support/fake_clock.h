// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

#pragma once

#include "clock.h"

#include <algorithm>
#include <limits>

// A clock that moves only when the test moves it, and that a sleep moves on to
// the reading slept for, as a real one would be once the sleep returned.
class FakeClock final : public Clock {
public:
    double Now() const override { return now; }
    void SleepUntil(double reading) const override
    {
        sleptUntil = reading;
        now = std::max(now, reading);
    }
    void Advance(double seconds) { now += seconds; }

    mutable double now = 1000.0;
    // The reading of the last sleep; none yet: NaN.
    mutable double sleptUntil = std::numeric_limits<double>::quiet_NaN();
};
