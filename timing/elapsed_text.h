// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

// The elapsed display's text: whole seconds in plain digits ("#########0"),
// rounded to the nearest second, a half second upwards.
#pragma once

#include <QString>

QString ElapsedText(double seconds);
