// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
//
// The report of a bench run, read from its figures: the goals, each a limit
// on one number, then every series, tick and quiet interval (Markdown), and
// the optional CSV and plot.
#pragma once

#include "measure.h"

// Start-up alone, for a display other than offscreen.
void PrintStartupOnly(const Figures &f);
void PrintReport(const Args &args, const Figures &f);
