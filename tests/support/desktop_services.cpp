// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors
#include "desktop_services.h"

#include <QDeadlineTimer>
#include <QThread>

namespace {

constexpr int kStartMs = 10'000;

void End(QProcess &daemon)
{
    if (daemon.state() == QProcess::NotRunning)
        return;
    daemon.terminate();
    if (!daemon.waitForFinished(5000)) {
        daemon.kill();
        daemon.waitForFinished(5000);
    }
}

// Nothing of the machine's own desktop: no session bus, no sound server, and
// a home and runtime folder of the service's own.
QProcessEnvironment Bare(const QString &dir)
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

} // namespace

PrivatePulse::PrivatePulse()
{
    if (!dir_.isValid())
        return;
    daemon_.setProcessEnvironment(Bare(dir_.path()));
    daemon_.setProcessChannelMode(QProcess::MergedChannels);
    // -n: no default.pa of the machine's; -F /dev/null: no script at all
    // but these two modules.
    daemon_.start(QStringLiteral("pulseaudio"),
                  {QStringLiteral("-n"), QStringLiteral("-F"), QStringLiteral("/dev/null"),
                   QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                   QStringLiteral("--use-pid-file=no"), QStringLiteral("--system=no"),
                   QStringLiteral("--realtime=no"), QStringLiteral("--high-priority=no"),
                   QStringLiteral("--log-target=stderr"),
                   QStringLiteral("--load=module-null-sink sink_name=brenzolo"),
                   QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") +
                       dir_.filePath(QStringLiteral("native"))});
    if (!daemon_.waitForStarted(kStartMs))
        return;
    const QDeadlineTimer deadline(kStartMs);
    while (!deadline.hasExpired() && daemon_.state() == QProcess::Running) {
        QProcess info;
        info.setProcessEnvironment(Environment());
        info.start(QStringLiteral("pactl"), {QStringLiteral("info")});
        if (info.waitForFinished(kStartMs) && info.exitStatus() == QProcess::NormalExit &&
            info.exitCode() == 0) {
            ok_ = true;
            return;
        }
        QThread::msleep(50);
    }
}

PrivatePulse::~PrivatePulse()
{
    End(daemon_);
}

QString PrivatePulse::server() const
{
    return QStringLiteral("unix:") + dir_.filePath(QStringLiteral("native"));
}

QProcessEnvironment PrivatePulse::Environment() const
{
    QProcessEnvironment environment = Bare(dir_.path());
    environment.insert(QStringLiteral("PULSE_SERVER"), server());
    // Nor the machine's client configuration, which may spawn a server.
    environment.insert(QStringLiteral("PULSE_CLIENTCONFIG"), QStringLiteral("/dev/null"));
    return environment;
}

QString PrivatePulse::log()
{
    return QString::fromLocal8Bit(daemon_.readAll());
}

PrivateBus::PrivateBus()
{
    if (!dir_.isValid())
        return;
    daemon_.setProcessEnvironment(Bare(dir_.path()));
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"),
                   QStringLiteral("--print-address"),
                   QStringLiteral("--address=unix:dir=") + dir_.path()});
    if (!daemon_.waitForStarted(kStartMs))
        return;
    const QDeadlineTimer deadline(kStartMs);
    while (!deadline.hasExpired() && !daemon_.canReadLine() && daemon_.state() == QProcess::Running)
        daemon_.waitForReadyRead(100);
    address_ = QString::fromLocal8Bit(daemon_.readLine()).trimmed();
}

PrivateBus::~PrivateBus()
{
    End(daemon_);
}
