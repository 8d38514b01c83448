// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

// Order statistics of a sample, by linear interpolation between the nearest
// ranks, so that a p99 of a few hundred values is not just the largest one.
#pragma once

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

inline double Quantile(std::vector<double> v, double q)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    const double at = q * double(v.size() - 1);
    const std::size_t low = std::size_t(std::floor(at));
    const std::size_t high = std::min(low + 1, v.size() - 1);
    return v[low] + (v[high] - v[low]) * (at - double(low));
}

inline double Median(const std::vector<double> &v)
{
    return Quantile(v, 0.5);
}

inline double Max(const std::vector<double> &v)
{
    return v.empty() ? NAN : *std::max_element(v.begin(), v.end());
}

// A 90% interval for the ratio of a's q-quantile to b's, by resampling both
// (a bootstrap): on a shared machine a ratio of two tails moves from run to
// run, and the interval says by how much.
inline std::pair<double, double> RatioInterval(const std::vector<double> &a,
                                               const std::vector<double> &b, double q,
                                               int rounds = 1000)
{
    if (a.size() < 2 || b.size() < 2)
        return {NAN, NAN};
    std::mt19937 rng(20240601);
    std::vector<double> ratios, ra(a.size()), rb(b.size());
    for (int i = 0; i < rounds; ++i) {
        for (double &x : ra)
            x = a[rng() % a.size()];
        for (double &x : rb)
            x = b[rng() % b.size()];
        ratios.push_back(Quantile(ra, q) / Quantile(rb, q));
    }
    return {Quantile(ratios, 0.05), Quantile(ratios, 0.95)};
}
