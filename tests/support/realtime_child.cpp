// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
//
// An asker for the test of the real-time ask that is not the test's user: the
// test, root, starts it as an ordinary user, as the program runs on a
// desktop. It asks for a thread of its own through the system bus its
// environment names (AskForAThread, realtime_ask.h), prints the outcome as one
// line and exits. Its one argument, where given, is the RLIMIT_RTTIME to set
// first, in microseconds.
#include "realtime.h"
#include "realtime_ask.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <optional>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    std::optional<long long> limitFirst;
    if (const QStringList arguments = QCoreApplication::arguments(); arguments.size() > 1)
        limitFirst = arguments.at(1).toLongLong();
    // As long as the ask may take, and a second more for a busy machine.
    const RealtimeOutcome outcome =
        AskForAThread(kRealtimeAnsweredWithin + std::chrono::seconds(1), limitFirst);
    std::printf("%s\n", qPrintable(outcome.Told()));
    return 0;
}
