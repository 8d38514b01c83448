// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
//
// What the bench says of the machine it ran on, and how busy it was.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <utility>

inline std::string ReadFirstLine(const char *path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

inline std::string CpuModel()
{
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("model name", 0) == 0)
            return line.substr(line.find(':') + 2);
    return "?";
}

inline std::string LoadAverage()
{
    std::istringstream words(ReadFirstLine("/proc/loadavg"));
    std::string a, b, c;
    words >> a >> b >> c;
    return a + " " + b + " " + c;
}

// The machine's busy and total time so far, from /proc/stat, in clock ticks.
inline std::pair<double, double> MachineTicks()
{
    std::istringstream words(ReadFirstLine("/proc/stat"));
    std::string cpu;
    double user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
    words >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal;
    const double busy = user + nice + system + irq + softirq + steal;
    return {busy, busy + idle + iowait};
}
