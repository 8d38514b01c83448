// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

// The end-lateness plot: for each series, the share of runs that ended within
// a given lateness (an empirical distribution function), on a logarithmic
// lateness axis so that the typical end and the slow tail both show.
#pragma once

#include <string>
#include <vector>

struct PlotSeries {
    std::string label;
    std::string color;
    bool dashed = false;
    std::vector<double> valuesMs;
};

struct PlotMark {
    double ms;
    std::string label;
};

std::string EndLatenessSvg(const std::string &title, const std::vector<PlotSeries> &series,
                           const std::vector<PlotMark> &marks);
