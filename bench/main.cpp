// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

// brenzolo_bench: the program's timing figures, each beside its baseline from
// the same run of the bench, printed as one table. See docs/performance.md.
//
//   brenzolo_bench [--quick] [--svg FILE] [--csv FILE]
//                  [--idle-seconds S] [--busy-seconds S] [--workers N]
//   brenzolo_bench --startup-only
//
// main keeps the order of the phases; measure.h fills the figures, report.h
// prints them, children/ are the processes that measure.
#include "children/child.h"
#include "measure.h"
#include "report.h"
#include "stamp.h"

#include <cstring>

int main(int argc, char *argv[])
{
    if (argc > 2 && std::strcmp(argv[1], "--child") == 0)
        return RunChild(argc, argv);
    const Args args = ReadArgs(argc, argv);
    const std::int64_t benchStart = NowNs();

    Figures f;
    MeasureMachine(args, f);
    MeasureStartup(args, f);
    if (args.startupOnly) {
        PrintStartupOnly(f);
        return 0;
    }
    MeasureIdle(args, f);
    MeasureTicks(args, f);
    MeasureEngineOpen(args, f);
    MeasureRuns(args, f);
    f.benchSeconds = (NowNs() - benchStart) * 1e-9;
    PrintReport(args, f);
    return 0;
}
