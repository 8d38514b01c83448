// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
//
// A service's process, as the test's fixtures start and end their daemons:
// tied to the test, signalled, ended, and started in an environment with
// nothing of the machine's own desktop.
#pragma once

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <csignal>
#include <sys/prctl.h>

// How long a daemon may take to start and answer.
inline constexpr int kServiceStartMs = 10'000;

// A daemon goes with the test, however the test goes (a sanitizer's abort
// runs no destructor), stopped or not.
inline void TiedToTheTest(QProcess &daemon)
{
    daemon.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

inline void Signal(QProcess &daemon, int number)
{
    if (daemon.state() != QProcess::NotRunning)
        ::kill(pid_t(daemon.processId()), number);
}

inline void End(QProcess &daemon)
{
    if (daemon.state() == QProcess::NotRunning)
        return;
    // A stopped one would hold SIGTERM until woken.
    Signal(daemon, SIGCONT);
    daemon.terminate();
    if (!daemon.waitForFinished(5000)) {
        daemon.kill();
        daemon.waitForFinished(5000);
    }
}

// The first line a bus daemon prints (--print-address), once it has, or
// empty where it ends or takes longer than a start may.
inline QString ReadAddress(QProcess &daemon)
{
    const QDeadlineTimer deadline(kServiceStartMs);
    while (!deadline.hasExpired() && !daemon.canReadLine() && daemon.state() == QProcess::Running)
        daemon.waitForReadyRead(100);
    return QString::fromLocal8Bit(daemon.readLine()).trimmed();
}

// Nothing of the machine's own desktop: no session bus, no sound server, and
// a home and runtime folder of the service's own.
inline QProcessEnvironment Bare(const QString &dir)
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    environment.insert(QStringLiteral("HOME"), dir);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir + QStringLiteral("/config"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=/nonexistent/brenzolo-tests/bus"));
    return environment;
}
