// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

#include "elapsed_text.h"

#include <cmath>

QString ElapsedText(double seconds)
{
    double whole = std::round(seconds);
    if (whole == 0.0) // no "-0" for a hair below zero
        whole = 0.0;
    return QString::number(whole, 'f', 0);
}
