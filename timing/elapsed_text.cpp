// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

#include "elapsed_text.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

QString ElapsedText(double seconds)
{
    double whole = std::round(seconds);
    if (whole == 0.0) // no "-0" for a hair below zero
        whole = 0.0;
    return QString::number(whole, 'f', 0);
}

QString TenthsText(double seconds)
{
    // A hair above, so that 2.6 s read off the clock as 2.5999… is still 2,6.
    const double tenths = std::floor(std::max(seconds, 0.0) * 10.0 + 1e-6) / 10.0;
    QLocale italian(QLocale::Italian, QLocale::Italy);
    italian.setNumberOptions(QLocale::OmitGroupSeparator);
    return italian.toString(tenths, 'f', 1);
}
