// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
//
// The real engine's share of START to RTS up: how long TtyEngine::Open
// takes on a pseudo-terminal (its lock file, the open, one write of the
// format), and its Close, each open a fresh one. A pseudo-terminal has no
// modem lines; what an open costs beyond that is the driver's.
#include "child.h"

#include "stamp.h"
#include "tty_engine.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

int OpenClose(const ChildOptions &o)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::perror("brenzolo_bench: posix_openpt");
        return 2;
    }
    const QString device = QString::fromLocal8Bit(ptsname(master));
    const LineSettings settings{9600, Parity::None, 8, StopBits::One};
    TtyEngine engine;
    const int times = o.seconds > 0 ? int(o.seconds) : 100;
    for (int i = 0; i < times; ++i) {
        const std::int64_t t0 = NowNs();
        const EngineStatus opened = engine.Open(device, settings);
        const std::int64_t t1 = NowNs();
        engine.Close();
        const std::int64_t t2 = NowNs();
        if (opened) {
            std::fprintf(stderr, "brenzolo_bench: open %s: %s\n", qPrintable(device),
                         qPrintable(opened->reason));
            return 2;
        }
        std::printf("open %lld %lld\n", (long long)(t1 - t0), (long long)(t2 - t1));
        // As between runs: the next open is not the same moment's.
        usleep(2000);
    }
    std::fflush(stdout);
    ::close(master);
    return 0;
}
