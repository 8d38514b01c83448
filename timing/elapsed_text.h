// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

// The elapsed display's text: whole seconds in plain digits ("#########0"),
// rounded to the nearest second, a half second upwards.
#pragma once

#include <QString>

QString ElapsedText(double seconds);

// The seconds the line was on, to the tenth below, so that a text never
// claims more than the run gave: "2,6". A decimal comma, as Italian writes it;
// no thousands separator, as the seconds asked are written beside it in plain
// digits.
QString TenthsText(double seconds);
